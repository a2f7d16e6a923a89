#!/usr/bin/env bash
# Installs the system packages the build and the tests need, only those missing.
# The PostgreSQL server is wanted for the PostgreSQL cases of the tests, and
# PostgreSQL's ODBC driver for the ODBC cases (SQLite's ODBC driver stands for a
# database the ODBC backend refuses), lintian for the package test's check of
# the package, MinGW-w64 and Wine for the Windows build and its cases; when they
# cannot be installed, those cases are skipped (with the reason) and the rest
# runs.
set -euo pipefail
packages=(g++ cmake make libgtest-dev libsqlite3-dev sqlite3 libpq-dev unixodbc-dev libcli11-dev help2man valgrind
  dpkg-dev fakeroot systemd chromium fonts-dejavu-core python3 python3-prometheus-client dash
  clang clang-format clang-tidy libclang-rt-14-dev)
optional=(postgresql odbc-postgresql libsqliteodbc lintian)
# The Windows build (MinGW-w64) and its tests under Wine.
windows=(g++-mingw-w64-x86-64-posix wine64)
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
updated=""
install() {
  echo "installing: $*"
  if [ -z "$updated" ]; then $SUDO apt-get update -qq; updated=1; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}
mapfile -t missing < <(missing_of "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then install "${missing[@]}"; fi
mapfile -t missing < <(missing_of "${optional[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  install "${missing[@]}" || echo "warning: could not install ${missing[*]}; the PostgreSQL and ODBC tests (or the package's lintian check) will be skipped" >&2
fi
mapfile -t missing < <(missing_of "${windows[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  install "${missing[@]}" || echo "warning: could not install ${missing[*]}; the Windows build and its Wine cases will be skipped" >&2
fi
