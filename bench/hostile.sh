#!/usr/bin/env bash
# The hostile-server table: `kavo-cli run` (or, for the service's answers, hostile_probe) against each
# case of tests/soak/HostileServer.cpp, with its peak RSS, the time to its end and what the user sees.
#   bench/hostile.sh [CASE...]      (default: every case; environment: KAVO_BUILD=build folder,
#                                    HOSTILE_TIMEOUT=seconds a run may take, 300 by default)
# One run per case; prints a Markdown table. A run still going at the time-out is killed and shown so.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KAVO_BUILD:-$root/build}
limit=${HOSTILE_TIMEOUT:-300}
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" --target kavo-cli hostile_server hostile_probe >"$build/hostile-build.log" 2>&1 || {
    tail -30 "$build/hostile-build.log"; echo "hostile.sh: the build failed" >&2; exit 1; }
bin=$build/bin

if [ $# -gt 0 ]; then cases=("$@"); else mapfile -t cases < <("$bin/hostile_server" --list | cut -f1); fi

rows() { python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from tbl_list").fetchone()[0])' "$1/data/user.db" 2>/dev/null || echo 0; }
# The log as UTF-8, one line of it cut to a width a table cell can show.
logtext() { [ -f "$1/logs.txt" ] && iconv -f GB18030 -t UTF-8 -c "$1/logs.txt"; }
cell() { tr '\n|' ' /' | sed 's/  */ /g; s/^ //; s/ $//' | cut -c1-"${2:-160}"; }
# Runs a command, killed after $limit s; writes "peak-RSS-in-KB seconds exit-status" (status 137 when killed).
measure() {
    local out=$1
    shift
    python3 - "$out" "$limit" "$@" <<'PY'
import os, signal, subprocess, sys, time
out, limit, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
start = time.monotonic()
child = subprocess.Popen(command)
while True:
    pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    if pid:
        break
    if time.monotonic() - start > limit:
        os.kill(child.pid, signal.SIGKILL)
        pid, status, usage = os.wait4(child.pid, 0)
        break
    time.sleep(0.02)
code = os.waitstatus_to_exitcode(status)
with open(out, "w") as f:
    f.write("%d %.2f %d\n" % (usage.ru_maxrss, time.monotonic() - start, 128 - code if code < 0 else code))
PY
}

echo "| case | peak RSS | time to end | exit | what the user sees | notes |"
echo "|---|---|---|---|---|---|"
for kase in "${cases[@]}"; do
    dir=$(mktemp -d /tmp/kavo-hostile.XXXXXX)
    "$bin/hostile_server" --dir "$dir" --case "$kase" >"$dir/server.out" 2>&1 &
    server=$!
    for _ in $(seq 300); do [ -s "$dir/hostile.port" ] && break; sleep 0.1; done
    if [ ! -s "$dir/hostile.port" ]; then
        echo "| $kase | | | | the hostile server did not start | $(cell <"$dir/server.out") |"
        kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; continue
    fi
    case $kase in
        deep-document) command=("$bin/hostile_probe" --dir "$dir" config) ;;
        nul-contact) command=("$bin/hostile_probe" --dir "$dir" contact) ;;
        gbk-info) command=("$bin/hostile_probe" --dir "$dir" contact) ;;
        *)
            id=$("$bin/kavo-cli" --dir "$dir" add 五金工具 2>"$dir/add.err") || {
                echo "| $kase | | | | kavo-cli add failed | $(cell <"$dir/add.err") |"
                kill "$server"; wait "$server" 2>/dev/null; continue; }
            command=("$bin/kavo-cli" --dir "$dir" run "$id")
            ;;
    esac
    # The log cannot be written: a folder stands where the file should be.
    [ "$kase" = unwritable-log ] && mkdir -p "$dir/logs.txt"
    measure "$dir/measure.out" "${command[@]}" >"$dir/run.out" 2>"$dir/run.err"
    [ "$kase" = gbk-info ] && "$bin/hostile_probe" --dir "$dir" description >>"$dir/run.out" 2>>"$dir/run.err"
    kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
    read -r rss seconds status <"$dir/measure.out"
    if [ "$status" -eq 137 ]; then ended="killed at ${limit} s"; else ended="${seconds} s"; fi
    case $kase in
        deep-document|nul-contact|gbk-info) seen=$(cell <"$dir/run.out") ;;
        *) seen="$(rows "$dir") records stored; $(tail -1 "$dir/run.out" | cell 120)" ;;
    esac
    notes=""
    [ -s "$dir/hostile-canary.txt" ] && notes+="canary port reached $(wc -l <"$dir/hostile-canary.txt") times; "
    grep -q '^/secret' "$dir/hostile-requests.txt" 2>/dev/null && notes+="/secret was requested; "
    gaveUp=$(logtext "$dir" | grep -c 'pattern gave up')
    [ "$gaveUp" -gt 0 ] && notes+="$gaveUp patterns gave up; "
    [ "$(logtext "$dir" | grep -c 'forged line$')" -gt 0 ] && notes+="a forged log line exists; "
    notes+="log: $(logtext "$dir" | grep -v 'pattern gave up' | tail -1 | cut -c1-100 | cell 100)"
    printf '| %s | %d MB | %s | %s | %s | %s |\n' "$kase" $((rss / 1024)) "$ended" "$status" "$seen" "$notes"
    [ -n "${KAVO_KEEP_DIR:-}" ] && echo "   (kept: $dir)" >&2 || rm -rf "$dir"
done
