#!/bin/sh
# Run as root: starts the headless KWin session as the test user, shows the portal's Screenshot
# answering (without and with ~/Pictures), sets the second output's scale to 2 through
# kscreen-doctor, then ends the session's process group. Prints the timings.
#   try-kde-portal.sh [USER]
set -eu
user=${1:-lumivex-e2e}
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/lumivex-kde-XXXXXX)
mkdir -p "$dir/run" "$dir/home" "$dir/portals"
# A plain copy drops the file capability (cap_sys_resource) that makes exec fail in a container.
cp /usr/bin/kwin_wayland "$dir/"
# Only KDE's backend, so the portal cannot pick another desktop's.
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$dir/portals/"
cc -O1 -o "$dir/portal-shot" "$here/portal-shot.c" $(pkg-config --cflags --libs dbus-1)
cat >"$dir/inside.sh" <<INSIDE
#!/bin/sh
t0=\$(date +%s%N)
"$here/kde-session.sh" "$dir" lumivex-kde >"$dir/session.out" 2>&1 &
until grep -q ready "$dir/session.out"; do sleep 0.1; done
echo "session up after \$(( (\$(date +%s%N) - t0) / 1000000 )) ms"
t1=\$(date +%s%N)
gdbus introspect --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop | grep -q "interface org.freedesktop.portal.Screenshot"
echo "portal started by the bus, Screenshot found after \$(( (\$(date +%s%N) - t1) / 1000000 )) ms"
rmdir "\$HOME/Pictures"
echo "without ~/Pictures:"; "$dir/portal-shot" 40 || true
mkdir "\$HOME/Pictures"
echo "with ~/Pictures:"; for n in 1 2 3; do "$dir/portal-shot" 40 || true; sleep 1; done
kscreen-doctor output.Virtual-1.scale.2 >/dev/null 2>&1
kscreen-doctor -o | sed 's/\x1b\[[0-9;]*m//g' | grep -o 'Virtual-1 .*Geometry: [^ ]* [^ ]* Scale: [0-9.]*'
INSIDE
chmod 755 "$dir/inside.sh"
chown -R "$user:" "$dir"
chmod 700 "$dir/run"
setsid runuser -u "$user" -- env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$dir/home" \
    XDG_RUNTIME_DIR="$dir/run" XDG_DESKTOP_PORTAL_DIR="$dir/portals" \
    XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 XDG_SESSION_TYPE=wayland \
    WAYLAND_DISPLAY=lumivex-kde QT_QPA_PLATFORM=wayland \
    nice -n 15 dbus-run-session -- "$dir/inside.sh" 2>"$dir/bus.log" &
leader=$!
wait $leader || true
# KWin, the portal and its helpers are still in the group once the bus's session has ended.
kill -- -"$leader" 2>/dev/null || true
echo "logs in $dir"
