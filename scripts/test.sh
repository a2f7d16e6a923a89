#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#
# The PostgreSQL cases run against a throwaway cluster of their own
# (scripts/pg-cluster.sh: a scratch folder under /tmp, a Unix socket there only),
# stopped and removed at the end, also when tests fail. With PELVARO_PG already
# set, that server is used instead. Without a server the PostgreSQL cases are
# reported as skipped, with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# Each phase is announced with the time since the start, so that a slow
# phase shows in CI's log.
phase() { echo "== $1 (at $((SECONDS / 60))m$((SECONDS % 60))s)"; }

phase "installing what is missing"
bash scripts/install-deps.sh
phase "building (Linux, test build)"
bash scripts/build.sh build -DPELVARO_TEST_BUILD=ON
# Builds in the background at the lowest priority while the Linux suite runs
# (which leaves the processors idle for much of its time): the Windows build
# with its test programs, whose cases run under Wine after the suite; and the
# sanitizer build with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# at -O1 with line tables only (enough for the reports' stack traces), which
# also holds the fuzz targets, so that one build serves the sanitizer sample
# and the fuzzing command. Each in a process group of its own, stopped when
# this script ends early.
background=()
winbuild=""
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  setsid nice -n 19 bash -c 'bash scripts/build-windows.sh build-windows -DPELVARO_TEST_BUILD=ON &&
    cmake --build build-windows -j"$(nproc)"' > build/windows-build.log 2>&1 &
  winbuild=$!
  background+=("$winbuild")
else
  echo "warning: no MinGW-w64 compiler; the Windows cases will be skipped" >&2
fi
# Then the house rules: the format, and clang-tidy's checks without the
# analyzer (scripts/lint.sh --quick).
setsid nice -n 19 bash -c 'while [ -n "$1" ] && kill -0 "$1" 2>/dev/null; do sleep 2; done
  bash scripts/lint.sh --quick build' lint "$winbuild" > build/lint.log 2>&1 &
lint=$!
background+=("$lint")
setsid nice -n 19 env CC=clang CXX=clang++ bash scripts/build.sh build-asan -DPELVARO_TEST_BUILD=ON \
  -DPELVARO_SANITIZE=ON -DPELVARO_FUZZ=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  > build/asan-build.log 2>&1 &
asanbuild=$!
background+=("$asanbuild")

pgdir=""
stop_cluster() {
  if [ -n "$pgdir" ]; then
    bash "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
    pgdir=""
  fi
}
finish() {
  local pid
  for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  stop_cluster
}
trap finish EXIT
trap 'exit 130' INT TERM

if [ -z "${PELVARO_PG:-}" ]; then
  pgdir=$(mktemp -d /tmp/pvpg.XXXXXX)
  if exports=$(bash "$root/scripts/pg-cluster.sh" start "$pgdir"); then
    eval "$exports"
    echo "PostgreSQL test cluster in $pgdir"
  else
    echo "warning: no PostgreSQL test cluster; the PostgreSQL cases will be skipped" >&2
    dir=$pgdir
    stop_cluster
    rm -rf "$dir"
  fi
fi

wine_cases='^Windows(Build|Suite|Parity|Admin)\.'
phase "the Linux suite"
(cd build && ctest --output-on-failure -j"$(nproc)" -E "$wine_cases")
phase "the Windows cases under Wine"
if [ -n "$winbuild" ] && ! wait "$winbuild"; then
  cat build/windows-build.log >&2
  echo "error: the Windows build failed" >&2
  exit 1
fi
(cd build && ctest --output-on-failure -j"$(nproc)" -R "$wine_cases")

# The Debian package: its file list, the installed programs run from a
# scratch root, the example units verified.
phase "the package"
bash scripts/package-test.sh build

# The end-to-end demonstration under valgrind's memcheck: any error fails.
phase "the demonstration under valgrind"
bash scripts/valgrind-demo.sh build

phase "lint"
if ! wait "$lint"; then
  cat build/lint.log >&2
  echo "error: scripts/lint.sh --quick found files to mend" >&2
  exit 1
fi

# The sanitizer build, then the fuzz targets through the README's fuzzing
# command, each run a few seconds, so that the command cannot rot unseen.
phase "the fuzz targets"
if ! wait "$asanbuild"; then
  cat build/asan-build.log >&2
  echo "error: the sanitizer build failed" >&2
  exit 1
fi
if ! FUZZ_BUILD_DIR=build-asan bash scripts/fuzz.sh all 3 > build/fuzz.log 2>&1; then
  cat build/fuzz.log >&2
  echo "error: the fuzz targets failed to build or found a crash" >&2
  exit 1
fi

# A sample of the suite under the sanitizers: every third case (the cases of
# one test on the three backends follow each other, so each suite is sampled
# on one of them, each backend in about a third of the suites), leaving out
# those whose time goes into waiting,
# big files or a browser rather than into the program's code. The Windows
# programs under Wine are the same as above: not run again.
phase "the sanitizer sample"
asan_skip='^Windows(Build|Suite|Parity|Admin)\.|Browser|HundredMegabyte|ReadOnlyLogFolder|LockedLogFile'
(cd build-asan && ctest --output-on-failure -j"$(nproc)" -I ,,3 -E "$asan_skip")
phase "done"
