#!/usr/bin/env bash
# Cross-builds pelvaro.exe and pelvaro-admin.exe for 64-bit Windows with
# MinGW-w64 into build-windows/ (or the folder given as $1, with extra cmake
# args after it), both linked statically, and packs them with the Oracle DDL,
# the scheduling examples and the installation notes into
# <folder>/pelvaro-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${1:-build-windows}
shift || true
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "build-windows: the MinGW-w64 compiler is missing (apt-get install g++-mingw-w64-x86-64-posix," \
       "or scripts/install-deps.sh)" >&2
  exit 1
fi
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target pelvaro pelvaro-admin
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
name=pelvaro-$version-win64
stage="$dir/zip/$name"
rm -rf "$dir/zip"
mkdir -p "$stage/schema" "$stage/scheduling"
for program in pelvaro pelvaro-admin; do
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$dir/$program.exe"
done
# Text files with Windows line ends, as Notepad and cmd.exe expect them.
crlf() { sed 's/\r$//; s/$/\r/' "$1" > "$2"; }
crlf db/schema/oracle.sql "$stage/schema/oracle.sql"
crlf packaging/windows/pelvaro-run.cmd "$stage/scheduling/pelvaro-run.cmd"
crlf packaging/windows/INSTALL.txt "$stage/INSTALL.txt"
# The Task Scheduler imports its task definitions in UTF-16 (with a byte order mark).
sed 's/\r$//; s/$/\r/' packaging/windows/pelvaro-nightly.xml | iconv -f UTF-8 -t UTF-16 \
  > "$stage/scheduling/pelvaro-nightly.xml"
rm -f "$dir/$name.zip"
(cd "$dir/zip" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$dir/$name.zip"
