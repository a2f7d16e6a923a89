#!/usr/bin/env bash
# Writes the manual pages of the build: pelvaro-admin's from its own --help
# (help2man), with every command's help as a section, and pelvaro's from its
# page in packaging/man. Usage: scripts/man-pages.sh ADMIN VERSION OUT_DIR
set -euo pipefail
admin=$1 version=$2 out=$3
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
include=$(mktemp)
trap 'rm -f "$include"' EXIT
{
  echo "[COMMANDS]"
  for cmd in $("$admin" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR>1 && NF {print $1}'); do
    echo ".SS $cmd"
    echo ".nf"
    "$admin" "$cmd" --help | sed 's/\\/\\\\/g; s/^\./\\\&./'
    echo ".fi"
  done
  echo "[SEE ALSO]"
  echo ".BR pelvaro (1)"
} >"$include"
help2man --no-info --no-discard-stderr --include "$include" \
  --name "companion of the pelvaro batch evaluation" --output "$out/pelvaro-admin.1" "$admin"
sed "s/@PELVARO_VERSION@/$version/" "$src/packaging/man/pelvaro.1" >"$out/pelvaro.1"
gzip -9nf "$out/pelvaro-admin.1" "$out/pelvaro.1"
