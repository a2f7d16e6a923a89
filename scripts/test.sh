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
bash scripts/install-deps.sh
bash scripts/build.sh build -DPELVARO_TEST_BUILD=ON
# The Windows build with its test programs, which the suite runs under Wine:
# in the background at the lowest priority while the Linux suite runs (which
# leaves the processors idle for much of its time); its cases run after it.
winbuild=""
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  (nice -n 19 bash scripts/build-windows.sh build-windows -DPELVARO_TEST_BUILD=ON &&
    nice -n 19 cmake --build build-windows -j"$(nproc)") > build/windows-build.log 2>&1 &
  winbuild=$!
else
  echo "warning: no MinGW-w64 compiler; the Windows cases will be skipped" >&2
fi

pgdir=""
stop_cluster() {
  if [ -n "$pgdir" ]; then
    bash "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
    pgdir=""
  fi
}
trap stop_cluster EXIT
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
(cd build && ctest --output-on-failure -j"$(nproc)" -E "$wine_cases")
if [ -n "$winbuild" ] && ! wait "$winbuild"; then
  cat build/windows-build.log >&2
  echo "error: the Windows build failed" >&2
  exit 1
fi
(cd build && ctest --output-on-failure -j"$(nproc)" -R "$wine_cases")

# The Debian package: its file list, the installed programs run from a
# scratch root, the example units verified.
bash scripts/package-test.sh build

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# built at -O1 with line tables only (enough for the reports' stack traces; it
# builds in about half the time of -O2 with full debug information).
bash scripts/build.sh build-asan -DPELVARO_TEST_BUILD=ON -DPELVARO_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
# (The Windows programs under Wine are the same as above: not run again.)
(cd build-asan && ctest --output-on-failure -j"$(nproc)" -E "$wine_cases")

# The end-to-end demonstration under valgrind's memcheck: any error fails.
bash scripts/valgrind-demo.sh build
