#!/usr/bin/env bash
# scripts/package on this build folder: the Debian package holds every installed file, names its
# libraries' packages (dpkg-shlibdeps), and its desktop entry and metainfo pass the validators.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

MAILVANE_PACKAGE_BUILD=$build "$source/scripts/package" "$tmp/out" >/dev/null
debs=("$tmp"/out/mailvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single mailvane_*.deb"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = mailvane ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libsqlite3-0 libgmime-3.0 libcurl4 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/mailvane ./usr/bin/mailvane-cli ./usr/share/mailvane/help/mailvane.html \
    ./usr/share/mailvane/FAQ.txt ./usr/share/applications/com.ombrix.Mailvane.desktop \
    ./usr/share/metainfo/com.ombrix.Mailvane.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/mailvane.svg \
    ./usr/share/icons/hicolor/64x64/apps/mailvane.png ./usr/share/man/man1/mailvane-cli.1 \
    ./usr/share/bash-completion/completions/mailvane-cli ./usr/lib/systemd/user/mailvane-check.service \
    ./usr/lib/systemd/user/mailvane-check.timer; do
  grep -qx -- "$f" <<<"$contents" || fail "the package lacks $f"
done

dpkg-deb -x "$deb" "$tmp/root"
grep -qx "ExecStart=/usr/bin/mailvane-cli --yes check" "$tmp/root/usr/lib/systemd/user/mailvane-check.service" ||
  fail "the packaged service does not start /usr/bin/mailvane-cli"
desktop-file-validate "$tmp/root/usr/share/applications/com.ombrix.Mailvane.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/com.ombrix.Mailvane.metainfo.xml" >/dev/null ||
  fail "metainfo"
grep -qx "Exec=mailvane" "$tmp/root/usr/share/applications/com.ombrix.Mailvane.desktop" || fail "Exec"

# apt's own check that it would install (every dependency can be had); nothing is installed.
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  apt-get install -s -q "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get would not install it"; }
fi
echo "package test passed"
