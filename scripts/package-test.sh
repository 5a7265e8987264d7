#!/usr/bin/env bash
# Checks the Debian package without installing it: unpacks it into a scratch root with dpkg -x, checks
# its contents and declared dependencies, runs the unpacked kavo-cli --version and starts the unpacked
# kavo offscreen as an installed copy (a program folder it cannot write), which must keep its database,
# settings and log in the user's data folder and skip the self-update.
#   scripts/package-test.sh [PACKAGE.deb]   (default: the one package in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-}
if [ -z "$deb" ]; then
    debs=(build/kavo_*_amd64.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package-test: expected one build/kavo_*_amd64.deb"; exit 1; }
    deb=${debs[0]}
fi
fail() { echo "package-test: $*"; exit 1; }

version=$(dpkg-deb --field "$deb" Version)
[ "$(basename "$deb")" = "kavo_${version}_amd64.deb" ] || fail "$deb is not named kavo_${version}_amd64.deb"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6network6 libsqlite3-0 libcurl4 libssl3 libxlsxwriter; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
root=$scratch/root
dpkg -x "$deb" "$root"
for file in opt/kavo/kavo opt/kavo/kavo-cli opt/kavo/libMsgDlg.so opt/kavo/installed-by-package.txt \
    usr/share/applications/kavo.desktop usr/share/icons/hicolor/scalable/apps/kavo.svg; do
    [ -e "$root/$file" ] || fail "$file is missing"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/kavo.png
    [ -f "$png" ] || fail "no ${size} px icon"
    # A PNG's width and height are the big-endian words at bytes 16 and 20.
    [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}')" = "${size}x${size}" ] ||
        fail "the ${size} px icon has another size"
done
[ "$(readlink "$root/usr/bin/kavo-cli")" = /opt/kavo/kavo-cli ] || fail "usr/bin/kavo-cli does not lead to /opt/kavo"
grep -qx 'Exec=/opt/kavo/kavo' "$root/usr/share/applications/kavo.desktop" || fail "the menu entry starts something else"
grep -qx 'Icon=kavo' "$root/usr/share/applications/kavo.desktop" || fail "the menu entry has another icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/kavo.desktop"
fi

# An installed copy: the program folder belongs to someone else. root may write anywhere, so root runs
# the programs as nobody; anybody else makes the unpacked folder read-only.
home=$scratch/home
mkdir -p "$home" "$scratch/run"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$home" "$scratch/run"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    chmod -R a-w "$root/opt/kavo"
    trap 'chmod -R u+w "$root/opt/kavo"; rm -rf "$scratch"' EXIT
fi
chmod 700 "$scratch/run"
run() {
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen \
        "${as_user[@]}" "$@"
}

shown=$(run "$root/opt/kavo/kavo-cli" --version)
[ "$shown" = "kavo-cli $version" ] || fail "kavo-cli --version says \"$shown\", the package is $version"

rc=0
run timeout 4 "$root/opt/kavo/kavo" >"$scratch/kavo.out" 2>&1 || rc=$?
data=$home/.local/share/kavo
if [ "$rc" -ne 124 ]; then
    cat "$scratch/kavo.out" "$data/logs.txt" 2>/dev/null || true
    fail "kavo ended early with status $rc"
fi
[ -f "$data/data/user.db" ] || fail "no database in $data"
grep -q first "$data/kavo.cfg" || fail "no settings in $data"
grep -aq "no self-update" "$data/logs.txt" || fail "the installed copy did not skip the self-update"
[ ! -e "$root/opt/kavo/data" ] || fail "the installed copy wrote into its program folder"

# kavo-cli of the same copy works on the same database.
run "$root/opt/kavo/kavo-cli" add 测试 >/dev/null
run "$root/opt/kavo/kavo-cli" tasks | grep -q $'\t测试\t' || fail "kavo-cli does not see the user's data folder"
# root may write the program folder, but the package's marker keeps root's files out of it as well.
if [ "$(id -u)" -eq 0 ]; then
    mkdir "$scratch/roothome"
    env -i PATH=/usr/bin:/bin HOME="$scratch/roothome" "$root/opt/kavo/kavo-cli" add 根 >/dev/null
    [ -f "$scratch/roothome/.local/share/kavo/data/user.db" ] || fail "root's kavo-cli kept no data in its home"
    [ ! -e "$root/opt/kavo/data" ] || fail "root's kavo-cli wrote into the program folder"
fi
echo "package-test: $(basename "$deb") unpacks; kavo-cli $version runs; kavo starts as an installed copy" \
    "and keeps its files in ~/.local/share/kavo"
