#!/usr/bin/env bash
# The Debian package as a user installs it: apt takes it with its dependencies, lintian finds no
# error, the files are where the desktop and the program look, and /usr/bin/lumivex shows its main
# window on a virtual display. The package is purged afterwards, whatever happened.
# Usage: DebPackageTest.sh PACKAGE.deb QTDESKTOP_CPP XVFB_SH   (as root: it installs into this machine)
set -uo pipefail
deb=$(realpath "$1") help_source=$2 xvfb_sh=$3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

[ -f "$deb" ] || { echo "FAIL: $deb is missing (scripts/package makes it)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "FAIL: installing the package needs root"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 lumivex >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the package file
if lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  pass "lintian: no error"
else
  fail "lintian reports errors"
fi
sed 's/^/  lintian: /' "$work/lintian.log"

# Exactly these files, nothing of the build or the tests.
expected="./usr/bin/lumivex
./usr/share/applications/lumivex.desktop
./usr/share/doc/lumivex/changelog.Debian.gz
./usr/share/doc/lumivex/copyright
./usr/share/icons/hicolor/16x16/apps/lumivex.png
./usr/share/icons/hicolor/256x256/apps/lumivex.png
./usr/share/icons/hicolor/32x32/apps/lumivex.png
./usr/share/icons/hicolor/48x48/apps/lumivex.png
./usr/share/lumivex/help/Lumivex.hhc
./usr/share/lumivex/help/index.htm
./usr/share/lumivex/help/monitors.htm
./usr/share/lumivex/help/reading.htm
./usr/share/lumivex/help/settings.htm
./usr/share/lumivex/help/tracking.htm
./usr/share/man/man1/lumivex.1.gz"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | LC_ALL=C sort)
if [ "$files" = "$expected" ]; then
  pass "the package holds exactly the program, its entry, icons, manual and documents"
else
  fail "the package's files differ:"
  diff <(echo "$expected") <(echo "$files")
fi

# ---- installed by apt, dependencies and all
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  fail "apt-get install $deb failed"
  exit 1
fi
status=$(dpkg-query -W -f='${Status} ${Version}' lumivex 2>/dev/null)
[ "$status" = "install ok installed $(dpkg-deb -f "$deb" Version)" ] && pass "installed: $status" || fail "dpkg says: $status"

# Every library the program loads directly belongs to a package the Depends names.
depends=$(dpkg-query -W -f='${Depends}' lumivex)
missing_libs=$(ldd /usr/bin/lumivex | grep 'not found')
[ -z "$missing_libs" ] && pass "every library of /usr/bin/lumivex is there" || fail "libraries missing: $missing_libs"
depends_names=$(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | tr -d ' ' | sed 's/:any$//')
for needed in $(objdump -p /usr/bin/lumivex | awk '/NEEDED/ {print $2}'); do
  # "name => /path (address)", or for the dynamic loader "/path (address)"
  path=$(ldd /usr/bin/lumivex | awk -v lib="$needed" '$1 == lib {print $3} $1 ~ ("/" lib "$") {print $1}' | head -n 1)
  owner=""
  [ -n "$path" ] && owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null)
  owner=$(head -n 1 <<<"$owner" | cut -d: -f1)
  grep -qxF "${owner:-?}" <<<"$depends_names" || fail "$needed (${path:-not found}, package ${owner:-unknown}) is not in Depends"
done
echo "   Depends: $depends"
recommends=$(dpkg-query -W -f='${Recommends}' lumivex)
grep -Eq '(^|, )qt6-wayland( |,|$)' <<<"$recommends" && pass "Recommends: $recommends" ||
  fail "qt6-wayland is not recommended: $recommends"

# Here every dependency was installed before: on a machine with nothing installed (an empty dpkg
# status) apt must find them all, and the recommended Wayland platform, in the archive.
empty=$(mktemp -p "$work")
if apt-get install -s -o Dir::State::status="$empty" "$deb" >"$work/simulated.log" 2>&1; then
  pulled=$(awk '/^Inst / {print $2}' "$work/simulated.log")
  for p in $depends_names qt6-wayland; do
    grep -qxF "$p" <<<"$pulled" || fail "apt on an empty machine would not install $p"
  done
  pass "apt on an empty machine pulls $(wc -l <<<"$pulled") packages, every dependency among them"
else
  tail -n 20 "$work/simulated.log"
  fail "apt cannot resolve the package's dependencies on an empty machine"
fi

# ---- where the desktop looks
entry=/usr/share/applications/lumivex.desktop
if desktop-file-validate "$entry" >"$work/validate.log" 2>&1; then
  pass "the desktop entry validates"
else
  fail "desktop-file-validate: $(cat "$work/validate.log")"
fi
icon=$(sed -n 's/^Icon=//p' "$entry")
exec_name=$(sed -n '/^\[Desktop Entry\]/,/^\[Desktop Action/ s/^Exec=//p' "$entry" | cut -d' ' -f1)
[ "$(command -v "$exec_name")" = /usr/bin/lumivex ] && pass "Exec=$exec_name is /usr/bin/lumivex" || fail "Exec=$exec_name is not on PATH as /usr/bin/lumivex"
# the action GNOME and KDE show in the launcher's menu; a key bound to its command starts tracking
actions=$(sed -n '/^\[Desktop Entry\]/,/^\[Desktop Action/ s/^Actions=//p' "$entry")
action_name=$(sed -n '/^\[Desktop Action start\]/,/^\[Desktop Entry/ s/^Name=//p' "$entry")
action_exec=$(sed -n '/^\[Desktop Action start\]/,/^\[Desktop Entry/ s/^Exec=//p' "$entry")
if [ "$actions" = "start;" ] && [ "$action_name" = "位置表示を開始" ] && [ "$action_exec" = "lumivex --start" ]; then
  pass "the entry's action \"$action_name\" runs $action_exec"
else
  fail "the entry's actions: Actions=$actions, Name=$action_name, Exec=$action_exec"
fi
icons=0
for png in /usr/share/icons/hicolor/*/apps/"$icon".png; do
  [ -f "$png" ] || continue
  side=$(basename "$(dirname "$(dirname "$png")")")
  size=$(file -b "$png" | grep -Eo '[0-9]+ x [0-9]+' | tr -d ' ')
  [ "$size" = "$side" ] || fail "$png is $size, not $side"
  icons=$((icons + 1))
done
((icons > 0)) && pass "Icon=$icon: $icons theme icons" || fail "no hicolor icon named $icon"

# ---- where the program looks: its folder followed by the path the Qt desktop names
relative=$(sed -n 's/.*HelpContentsFile = "\([^"]*\)".*/\1/p' "$help_source")
[ -n "$relative" ] || fail "no HelpContentsFile in $help_source"
pages=$(dirname "$(realpath -m "/usr/bin/$relative")")
for page in Lumivex.hhc index.htm tracking.htm reading.htm settings.htm monitors.htm; do
  [ -s "$pages/$page" ] || fail "the manual's page $pages/$page is missing"
done
pass "the manual's pages are in $pages"

# ---- started from /usr/bin on a virtual display, as a user without settings
. "$xvfb_sh"
start_xvfb 1024x768 "$work/xvfb.log" || { fail "no Xvfb"; exit 1; }
pids+=("$XVFB_PID")
mkdir -p "$work/home" "$work/config" "$work/run"
chmod 700 "$work/run"
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 lumivex >"$work/lumivex.log" 2>&1 &
program=$!
pids+=("$program")
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --class '^TMainForm$' 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  sleep 0.05
done
if [ -n "$window" ]; then
  title=$(xdotool getwindowname "$window")
  [ "$title" = Lumivex ] && pass "the main window shows, titled $title" || fail "the main window is titled $title"
  [ "$(readlink "/proc/$program/exe")" = /usr/bin/lumivex ] && pass "it runs from /usr/bin/lumivex" ||
    fail "the program runs from $(readlink "/proc/$program/exe")"
  # The action's command, as the launcher runs it: the running copy starts tracking (its main
  # window goes) and the command ends with 0.
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 $action_exec >"$work/start.log" 2>&1
  code=$?
  hidden=""
  for _ in $(seq 100); do
    xdotool search --onlyvisible --class '^TMainForm$' >/dev/null 2>&1 || { hidden=yes; break; }
    sleep 0.05
  done
  if [ "$code" -eq 0 ] && [ -n "$hidden" ]; then
    pass "$action_exec ends with 0 and the running copy starts tracking"
  else
    fail "$action_exec ended with $code (main window hidden: ${hidden:-no}): $(cat "$work/start.log")"
  fi
else
  fail "no main window of /usr/bin/lumivex"
  cat "$work/lumivex.log"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
