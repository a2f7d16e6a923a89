#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks its file list and
# fields, runs lintian on it (no error, no warning; skipped with the reason
# where lintian is not installed), checks that both programs carry the
# hardening of dpkg-buildflags and that the manual pages fill 80 columns,
# extracts it into a scratch root and runs what it installed there: pelvaro-
# admin --version, pelvaro --help, a demonstration plant evaluated through the
# scheduling wrapper, check and status, the example site's first run; the
# example systemd units pass systemd-analyze verify against that root.
# Usage: scripts/package-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
version=$(sed -n 's/^project(pelvaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
scratch=$(mktemp -d /tmp/pvpkg.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

rm -f "$build"/pelvaro_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/pelvaro_"$version"_*.deb) || fail "no package pelvaro_$version"
echo "package: $deb"

# The file list, exactly.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/files"
cat >"$scratch/expected" <<LIST
./usr/bin/pelvaro
./usr/bin/pelvaro-admin
./usr/lib/pelvaro/pelvaro-run
./usr/share/doc/pelvaro/README.md
./usr/share/doc/pelvaro/changelog.gz
./usr/share/doc/pelvaro/copyright
./usr/share/doc/pelvaro/examples/cron.pelvaro
./usr/share/doc/pelvaro/examples/logrotate.pelvaro
./usr/share/doc/pelvaro/examples/site-postgres.sql
./usr/share/doc/pelvaro/examples/site-sqlite.sql
./usr/share/doc/pelvaro/examples/systemd/pelvaro-nightly.service
./usr/share/doc/pelvaro/examples/systemd/pelvaro-nightly.timer
./usr/share/doc/pelvaro/examples/systemd/pelvaro-recalc.service
./usr/share/doc/pelvaro/examples/systemd/pelvaro-recalc.timer
./usr/share/man/man1/pelvaro-admin.1.gz
./usr/share/man/man1/pelvaro.1.gz
./usr/share/pelvaro/schema/oracle.sql
./usr/share/pelvaro/schema/postgres.sql
./usr/share/pelvaro/schema/sqlite.sql
LIST
sort -o "$scratch/expected" "$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" || fail "unexpected file list"
dpkg-deb -f "$deb" Depends | grep -q "libpq5" || fail "no dependency on libpq5"
dpkg-deb -f "$deb" Depends | grep -q "libodbc" || fail "no dependency on the ODBC driver manager"
[ "$(dpkg-deb -f "$deb" Recommends)" = "sqlite3" ] || fail "sqlite3 not recommended: $(dpkg-deb -f "$deb" Recommends)"

# Debian's own checker: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$scratch/lintian.out" 2>&1 ||
    { cat "$scratch/lintian.out"; fail "lintian found errors or warnings"; }
  if grep -E '^[EW]: ' "$scratch/lintian.out"; then fail "lintian found errors or warnings"; fi
  echo "lintian: no error, no warning"
else
  echo "lintian: skipped, not installed (scripts/install-deps.sh installs it)"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
admin=$root/usr/bin/pelvaro-admin
[ "$("$admin" --version)" = "pelvaro-admin $version" ] || fail "installed --version: $("$admin" --version)"
zcat "$root/usr/share/man/man1/pelvaro-admin.1.gz" | grep -q '^\.SS status' || fail "man page lacks the commands"
zcat "$root/usr/share/man/man1/pelvaro.1.gz" | grep -q "^\.TH PELVARO 1 .*$version" || fail "pelvaro.1"
# The manual pages are filled: at 80 columns no line is longer.
for page in pelvaro pelvaro-admin; do
  long=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 | awk 'length > 80')
  [ -z "$long" ] || fail "$page(1) has lines longer than 80 columns: $long"
done

# Both programs as dpkg-buildflags hardens them: PIE, relro with bind-now,
# the stack protector and fortified functions.
for program in "$root/usr/bin/pelvaro" "$root/usr/bin/pelvaro-admin"; do
  name=$(basename "$program")
  header=$(readelf -h "$program") segments=$(readelf -lW "$program")
  dynamic=$(readelf -dW "$program") symbols=$(readelf --dyn-syms -W "$program")
  grep -q 'Type: *DYN' <<<"$header" || fail "$name is no PIE"
  grep -q GNU_RELRO <<<"$segments" || fail "$name has no relro"
  grep -Eq 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name is not bound now"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "$name has no fortified function"
done

# pelvaro --help and --version: their text, exit status 0, nothing made in
# the working directory.
mkdir "$scratch/empty"
help=$(cd "$scratch/empty" && "$root/usr/bin/pelvaro" --help) || fail "pelvaro --help failed"
grep -q '^Usage: pelvaro USER KIND' <<<"$help" || fail "pelvaro --help: $help"
[ "$(cd "$scratch/empty" && "$root/usr/bin/pelvaro" --version)" = "pelvaro $version" ] || fail "pelvaro --version"
[ -z "$(ls -A "$scratch/empty")" ] || fail "pelvaro --help made $(ls -A "$scratch/empty")"

# No test hook in the installed programs: they know none of the hooks'
# variables, and a run with all of them set is an ordinary run.
hooks='PELVARO_(FAULT_AT|FAULT_OP|KILL_AT|TRACE|NOW|UTC_NOW|PAUSE|SERVER_WAIT_MS)'
if strings "$root/usr/bin/pelvaro" "$admin" | grep -E "$hooks"; then
  fail "an installed program holds a test hook"
fi

# A site run by the installed programs: demo plant, a scheduled mode X over
# yesterday through the wrapper, then check and status.
"$admin" demo "$scratch/site" --workplaces 3 --groups 1 --days 4 --positions 1 --messages 4 >/dev/null
# As a site keeps its configuration file (and check asks): its owner's only.
chmod 600 "$scratch/site/files/korvane.ini"
run=$scratch/site/site/bin/batch/run
(cd "$run" && "$root/usr/lib/pelvaro/pelvaro-run" QUORVELT APL 0000000000 yesterday yesterday) ||
  fail "scheduled run through the installed wrapper failed"
[ -f "$run/.pelvaro-run.lock" ] || fail "the wrapper took no lock"
"$admin" check --workdir "$run" >"$scratch/check.out" || { cat "$scratch/check.out"; fail "installed check failed"; }
"$admin" status --workdir "$run" --max-age 1 >"$scratch/status.out" ||
  { cat "$scratch/status.out"; fail "installed status failed"; }
grep -q "latest stamp: .* by QUORVELT" "$scratch/status.out" || fail "no stamp: $(cat "$scratch/status.out")"
grep -q "mode X: started .*: ok" "$scratch/status.out" || fail "no run in the journal: $(cat "$scratch/status.out")"
# The hooks' variables set: a run is not killed, fails no statement, writes
# no trace and logs nothing; a refused one is logged on the real clock.
yesterday=$(date -d yesterday +%Y%m%d)
hooked=(env PELVARO_KILL_AT=1 PELVARO_FAULT_AT=1:-54 PELVARO_FAULT_OP=Nza_PKeyIns:-54:1000
        PELVARO_TRACE="$scratch/trace" PELVARO_NOW=20000101000000 PELVARO_UTC_NOW=20000101000000)
rm -f "$run/Msg/Pelvaro.Txt"
(cd "$run" && "${hooked[@]}" "$root/usr/bin/pelvaro" QUORVELT APL 0000000000 "$yesterday" "$yesterday") ||
  fail "the installed pelvaro with the hooks' variables set did not end normally"
[ ! -e "$run/Msg/Pelvaro.Txt" ] || fail "the installed pelvaro logged: $(cat -v "$run/Msg/Pelvaro.Txt")"
[ ! -e "$scratch/trace" ] || fail "the installed pelvaro wrote a trace"
tail -n 1 "$run/Msg/Pelvaro.jsonl" | grep -q '"rec":"end".*"outcome":"ok"' ||
  fail "the installed pelvaro's journal: $(tail -n 1 "$run/Msg/Pelvaro.jsonl")"
if grep -q '"at":"2000-' "$run/Msg/Pelvaro.jsonl"; then fail "the installed pelvaro's journal took the hooked clock"; fi
(cd "$run" && "${hooked[@]}" "$root/usr/bin/pelvaro" OPERATOR APL 0000001001 00000000 00000000)
grep -qa "System-Date: $(date +%d.%m.%y)" "$run/Msg/Pelvaro.Txt" ||
  fail "the installed pelvaro's log is not dated today: $(cat -v "$run/Msg/Pelvaro.Txt")"
rm -f "$run/Msg/Pelvaro.Txt"
# A run refused by the program makes the wrapper fail, with the refusal.
if out=$(cd "$run" && "$root/usr/lib/pelvaro/pelvaro-run" OPERATOR APL 0000001001 00000000 00000000); then
  fail "the wrapper did not fail on a logged failure"
fi
grep -q "Unzulaessiges Beginndatum" <<<"$out" || fail "the wrapper did not print the entry: $out"

# The README's site from an empty database: the installed example of the
# master data passes check, and a first run over the last week evaluates its
# booking messages into records with figures.
ex=$scratch/ex/site/bin/batch/run
mkdir -p "$scratch/ex/files" "$ex/Msg"
"$admin" init-db "$scratch/ex/plant.db" >/dev/null
sqlite3 "$scratch/ex/plant.db" <"$root/usr/share/doc/pelvaro/examples/site-sqlite.sql"
PELVARO_PASSWORD=unused "$admin" config write --workdir "$ex" --login pelvaro --net ../../../../plant.db >/dev/null
"$admin" check --workdir "$ex" >"$scratch/ex.out" || { cat "$scratch/ex.out"; fail "the example site fails check"; }
(cd "$ex" && "$root/usr/bin/pelvaro" QUORVELT APL 0000000000 "$(date -d '7 days ago' +%Y%m%d)" 00000000)
"$admin" status --workdir "$ex" >"$scratch/ex.out" || { cat "$scratch/ex.out"; fail "the example site's first run failed"; }
"$admin" show "$scratch/ex/plant.db" 0000001001 "$(date -d '7 days ago' +%Y%m%d)" "$(date +%Y%m%d)" >"$scratch/ex.out"
grep -Eq ' 07:00:00 .* shift +TS +Tag +7:35:00 +6:45:00 +0:20:00 +0:30:00 ' "$scratch/ex.out" ||
  { cat "$scratch/ex.out"; fail "the example site's first run shows no figures"; }

# The example units against the extracted root (with the system's own units
# beside them, which they refer to).
mkdir -p "$root/etc/systemd/system" "$root/usr/lib/systemd"
cp "$root"/usr/share/doc/pelvaro/examples/systemd/* "$root/etc/systemd/system/"
cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
units=(pelvaro-nightly.service pelvaro-nightly.timer pelvaro-recalc.service pelvaro-recalc.timer)
if ! verify=$(systemd-analyze verify --root="$root" --man=no "${units[@]}" 2>&1) || [ -n "$verify" ]; then
  echo "$verify" >&2
  fail "systemd-analyze verify"
fi
echo "package test: file list, fields, hardening, manual pages, installed --version and --help, check, status, wrapper, example site and units ok"
