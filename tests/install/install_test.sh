#!/usr/bin/env bash
# cmake --install into a temporary prefix; the installed programs run from it, and an installed
# copy whose bin folder it cannot write keeps its program folder in $XDG_DATA_HOME/Mailvane.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/mailvane bin/mailvane-cli share/mailvane/help/mailvane.html share/mailvane/FAQ.txt \
    share/applications/com.ombrix.Mailvane.desktop share/metainfo/com.ombrix.Mailvane.metainfo.xml \
    share/icons/hicolor/scalable/apps/mailvane.svg share/icons/hicolor/48x48/apps/mailvane.png \
    share/icons/hicolor/256x256/apps/mailvane.png share/man/man1/mailvane.1 share/man/man1/mailvane-cli.1 \
    share/bash-completion/completions/mailvane-cli lib/systemd/user/mailvane-check.service \
    lib/systemd/user/mailvane-check.timer; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
grep -qx "ExecStart=$prefix/bin/mailvane-cli --yes check" "$prefix/lib/systemd/user/mailvane-check.service" ||
  fail "the service does not start the installed mailvane-cli"
file -b "$prefix/share/icons/hicolor/48x48/apps/mailvane.png" | grep -q '48 x 48' || fail "icon size"

# The man page of mailvane-cli names every command the program knows.
commands=$("$prefix/bin/mailvane-cli" --help | sed -n 's/^  \([a-z]*\).*/\1/p')
[ -n "$commands" ] || fail "mailvane-cli --help lists no commands"
page=$(MANWIDTH=200 man -l "$prefix/share/man/man1/mailvane-cli.1" 2>/dev/null)
for c in $commands; do
  grep -Eq "^ {7}$c( |$)" <<<"$page" || fail "man mailvane-cli does not document $c"
done
# ... and the completion offers them.
for c in $commands; do
  grep -q "commands=.*\b$c\b" "$prefix/share/bash-completion/completions/mailvane-cli" || fail "completion lacks $c"
done

# Runs the installed mailvane-cli as a user who cannot write its bin folder.
home=$tmp/home
mkdir -p "$home" "$tmp/config" "$tmp/db"
run_as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody "$home" "$tmp/config" "$tmp/db"
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -u MAILVANE_HOME HOME="$home" \
      MAILVANE_CONFIG="$tmp/config" "$@"
  else
    chmod a-w "$prefix/bin"
    env -u MAILVANE_HOME HOME="$home" MAILVANE_CONFIG="$tmp/config" "$@"
    chmod u+w "$prefix/bin"
  fi
}
out=$(run_as_user env -u XDG_DATA_HOME "$prefix/bin/mailvane-cli" --yes --db "$tmp/db" open 2>&1) ||
  fail "installed mailvane-cli open: $out"
grep -q '^Entries: 0$' <<<"$out" || fail "open printed: $out"
[ -f "$tmp/db/mailist.dat" ] || fail "no database made"
[ -f "$home/.local/share/Mailvane/log.txt" ] || fail "the log is not in ~/.local/share/Mailvane"
[ ! -e "$prefix/bin/log.txt" ] || fail "the log was written beside the executable"

# $XDG_DATA_HOME moves it; the folder is made on first use.
out=$(run_as_user env XDG_DATA_HOME="$home/data" "$prefix/bin/mailvane-cli" --db "$tmp/db" backup 2>"$tmp/err") ||
  fail "installed mailvane-cli backup: $(cat "$tmp/err")"
[ "$out" = "$home/data/Mailvane/backup.csv" ] || fail "backup went to $out"

# An installed copy whose bin folder can be written (root's /usr/bin) still keeps nothing there.
chmod u+w "$prefix/bin"
env -u MAILVANE_HOME -u XDG_DATA_HOME HOME="$tmp/writer" MAILVANE_CONFIG="$tmp/config" \
  "$prefix/bin/mailvane-cli" --yes --db "$tmp/db2" open >/dev/null
[ ! -e "$prefix/bin/log.txt" ] || fail "an installed copy wrote its log beside the executable"
[ -f "$tmp/writer/.local/share/Mailvane/log.txt" ] || fail "the writer's log is not in its data folder"
echo "install test passed"
