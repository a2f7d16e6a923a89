#!/usr/bin/env bash
# The house rules that a compiler does not check:
#   - every C++ file as clang-format writes it (.clang-format);
#   - clang-tidy's bugprone, performance and analyzer checks (.clang-tidy) clean
#     on the program's sources, compiled as the build folder's
#     compile_commands.json gives them.
#
#   bash scripts/lint.sh [--fix | --format-only | --quick] [BUILD_DIR]    (default build)
#
# --fix lets clang-format rewrite the files it flags; clang-tidy's findings are
# left to be mended by hand. --format-only checks the format alone (seconds).
# --quick leaves out the analyzer's checks, about two thirds of clang-tidy's
# time (the test command runs this; the whole run takes about 12 minutes of
# processor time). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
tidy=1
checks=()
case "${1:-}" in
  --fix) fix=1; shift ;;
  --format-only) tidy=0; shift ;;
  --quick) checks=(--checks=-clang-analyzer-*); shift ;;
esac
build=${1:-build}
jobs=$(nproc)
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/golden/')
if [[ $fix == 1 ]]; then
  clang-format -i "${sources[@]}"
elif ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "lint: files differ from their clang-format (bash scripts/lint.sh --fix)" >&2
  status=1
fi

if [[ $tidy == 0 ]]; then exit $status; fi
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "lint: no $build/compile_commands.json: build first (bash scripts/build.sh $build)" >&2
  exit 1
fi
# The program's own translation units of this platform: those the build compiles,
# largest first and one per clang-tidy, so that no long unit starts last and
# no batch of long units holds one job while the others are idle.
mapfile -t units < <(git ls-files 'util/*.cpp' 'db/*.cpp' 'main/*.cpp' 'tools/*.cpp' |
  while read -r f; do grep -q "\"file\": \"$(pwd)/$f\"" "$build/compile_commands.json" && echo "$f"; done |
  xargs -r wc -c | grep -v ' total$' | sort -rn | awk '{print $2}')
if ! printf '%s\n' "${units[@]}" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet "${checks[@]}" 2> "$build/clang-tidy.err"; then
  echo "lint: clang-tidy findings above" >&2
  status=1
fi
exit $status
