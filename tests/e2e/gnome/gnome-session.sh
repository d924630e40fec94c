#!/bin/sh
# A headless GNOME Shell session for the tests, run as the test user inside dbus-run-session (so
# the real portal and its permission store are started by this session's bus, with the test's
# environment): a private system-style bus (43 will not run without a system bus to talk to), the
# test extension that turns the shell's unsafe mode on, two virtual monitors, then pipewire and
# wireplumber (mutter's remote-desktop input wants a screen-cast stream). Prints "bus ADDRESS",
# then "ready" once the shell answers Eval in unsafe mode. Everything runs in this process group.
#   gnome-session.sh FOLDER WAYLAND_DISPLAY
set -eu
dir=$1
display=$2
dbus-daemon --config-file="$dir/system.conf" --nofork >"$dir/system-bus.log" 2>&1 &
i=0
while [ ! -S "$dir/system_bus" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
gsettings set org.gnome.shell enabled-extensions "['lumivex-test@lumivex']"
gsettings set org.gnome.shell disable-user-extensions false
# The layout mode can then be switched at run time (logical and physical).
gsettings set org.gnome.mutter experimental-features "['scale-monitor-framebuffer']"
# No notification banners: GNOME 48's float above full-screen windows.
gsettings set org.gnome.desktop.notifications show-banners false
echo "bus $DBUS_SESSION_BUS_ADDRESS"
gnome-shell --headless --wayland --wayland-display "$display" \
    --virtual-monitor 1280x800 --virtual-monitor 2560x1600 >"$dir/shell.log" 2>&1 &
i=0
until gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval 'global.context.unsafe_mode' 2>/dev/null | grep -q "true, 'true'"; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then echo "the shell did not come up"; exit 1; fi
    sleep 0.5
done
pipewire >"$dir/pipewire.log" 2>&1 &
wireplumber >"$dir/wireplumber.log" 2>&1 &
echo ready
wait
