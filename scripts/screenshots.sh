#!/usr/bin/env bash
# Saves PNG screenshots of kavo (search tab, history tab with a running card, the result of an export,
# the settings dialog of a first start, each dialog) into docs/screenshots, running the real window
# under Xvfb with a window manager against the loopback fixture marketplace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
out=${1:-$root/docs/screenshots}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kavo_screenshots
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/xiaowang"
# The window manager draws the frames and captions of the windows photographed with their dialogs.
HOME="$home/xiaowang" XDG_CONFIG_HOME="$home/xiaowang/.config" xvfb-run -a -s "-screen 0 1280x800x24" \
    bash -c '
        openbox >/dev/null 2>&1 &
        wm=$!
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.1
        done
        "$0" "$1"
        rc=$?
        # Under heavy load the window manager has been seen to end early: the pictures then lack frames.
        kill "$wm" 2>/dev/null || { echo "screenshots.sh: the window manager ended early; run again" >&2; rc=1; }
        exit "$rc"' "$build/bin/kavo_screenshots" "$out"
