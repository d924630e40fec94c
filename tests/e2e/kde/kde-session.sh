#!/bin/sh
# A headless KWin (Plasma 5.27) session for the tests, run as the test user inside dbus-run-session
# so the real xdg-desktop-portal and its KDE backend are started by this session's bus with the
# test's environment. Two virtual outputs; plasmashell only when asked (the portal does not need it).
# Prints "bus ADDRESS", then "ready" once KWin answers on the bus. Everything runs in this process
# group.
#   kde-session.sh FOLDER WAYLAND_DISPLAY [plasmashell]
# FOLDER holds kwin_wayland: a copy of the system binary without its file capability, which the
# kernel refuses to honour in a container (exec fails with EPERM).
set -eu
dir=$1
display=$2
# The KDE portal saves every picture as ~/Pictures/Screenshot_*.png and answers 1 (failed) when it
# cannot, so a fresh home without that folder refuses every call although KWin took the picture.
mkdir -p "$HOME/Pictures"
echo "bus $DBUS_SESSION_BUS_ADDRESS"
"$dir/kwin_wayland" --virtual --output-count 2 --width 1280 --height 800 \
    --socket "$display" --no-lockscreen --no-global-shortcuts >"$dir/kwin.log" 2>&1 &
i=0
until gdbus call --session --dest org.kde.KWin --object-path /KWin \
        --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 300 ]; then echo "KWin did not come up"; exit 1; fi
    sleep 0.1
done
if [ "${3:-}" = plasmashell ]; then
    plasmashell --no-respawn >"$dir/plasmashell.log" 2>&1 &
fi
echo ready
wait
