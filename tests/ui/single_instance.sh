#!/usr/bin/env bash
# Two real copies of kavo for one user (a private HOME and runtime folder): the second launch must
# end at once and leave the first one running with its socket; after the first copy is killed, a new
# launch takes the dead socket over and answers later launches itself.
set -u
bin="$1"
dir=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
cp "$bin/kavo" "$dir/" && cp "$bin"/libMsgDlg.so "$dir/" 2>/dev/null
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
socket="$XDG_RUNTIME_DIR/kavo-front"

fail() { echo "$*"; cat "$dir/logs.txt" 2>/dev/null; exit 1; }

# Waits until a copy accepts connections on the socket (not merely until the file exists).
wait_listening() {
    python3 - "$socket" <<'PY'
import socket, sys, time
end = time.time() + 20
while time.time() < end:
    try:
        s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.close(); sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit(1)
PY
}

"$dir/kavo" & first=$!; pids+=("$first")
wait_listening || fail "the first copy never listened on $socket"

timeout 15 "$dir/kavo"; rc=$?
[ "$rc" -eq 0 ] || fail "the second copy did not end by itself (status $rc)"
kill -0 "$first" 2>/dev/null || fail "the first copy is gone"
[ -S "$socket" ] || fail "the second copy removed the first one's socket"
wait_listening || fail "the first copy no longer answers"

kill -KILL "$first"; wait "$first" 2>/dev/null
[ -S "$socket" ] || fail "expected the killed copy to leave its socket behind"
"$dir/kavo" & third=$!; pids+=("$third")
wait_listening || fail "a new copy did not take over the dead socket"
timeout 15 "$dir/kavo"; rc=$?
[ "$rc" -eq 0 ] || fail "the copy after the take-over did not end by itself (status $rc)"
kill -0 "$third" 2>/dev/null || fail "the copy that took over is gone"
echo "one kavo at a time: second launch ended, dead socket taken over"
