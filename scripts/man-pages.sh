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
# One command's --help as manual text that man fills to the reader's width:
# the one-line description, the usage, every option or argument as a tagged
# paragraph (CLI11 puts the description at column 31, or on the next line
# when the name reaches that far), every other line a paragraph of its own.
to_man() {
  sed 's/\\/\\e/g' | awk '
    function text(s) { if (s ~ /^[.\047]/) s = "\\&" s; return s }
    NR == 1 { print text($0); next }
    /^Usage: / { print ".PP"; print ".B " substr($0, 8); next }
    /^[A-Z][a-z]*:$/ { print ".PP"; print "\\fB" $0 "\\fR"; listing = 1; next }
    /^$/ { listing = 0; next }
    listing && /^                              / { sub(/^ +/, ""); print text($0); next }
    listing && /^  / {
      if (length($0) > 30 && substr($0, 30, 1) == " ") { name = substr($0, 3, 28); desc = substr($0, 31) }
      else { name = substr($0, 3); desc = "" }
      sub(/ +$/, "", name); gsub(/-/, "\\-", name)
      print ".TP"; print "\\fB" name "\\fR"
      if (desc != "") print text(desc)
      next
    }
    { print ".PP"; print text($0) }
  '
}

commands() { sed -n '/^Subcommands:/,/^$/p' | awk 'NR>1 && NF {print $1}'; }

{
  echo "[COMMANDS]"
  for cmd in $("$admin" --help | commands); do
    echo ".SS $cmd"
    "$admin" "$cmd" --help | to_man
    # A command with commands of its own (config write, config show).
    for sub in $("$admin" "$cmd" --help | commands); do
      echo ".SS \"$cmd $sub\""
      "$admin" "$cmd" "$sub" --help | to_man
    done
  done
  echo "[SEE ALSO]"
  echo ".BR pelvaro (1)"
} >"$include"
help2man --no-info --no-discard-stderr --include "$include" \
  --name "companion of the pelvaro batch evaluation" --output "$out/pelvaro-admin.1" "$admin"
sed "s/@PELVARO_VERSION@/$version/" "$src/packaging/man/pelvaro.1" >"$out/pelvaro.1"
gzip -9nf "$out/pelvaro-admin.1" "$out/pelvaro.1"
