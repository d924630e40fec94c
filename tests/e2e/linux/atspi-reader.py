#!/usr/bin/python3
# What a screen reader is told about one application, read through AT-SPI (pyatspi) on the
# accessibility bus of the session this runs in. Meant to run under dbus-run-session with the
# program started on the same session bus. Talks in lines on stdin and on the file descriptor
# given as its argument (stdout without one; the bus's services write to stdout too):
#   its first line out: "bus <session bus address>"
#   "tree APP"    every window of the application named APP, one object a line (see Line), then "."
#   "watch"       from now on, records focus and window activation events
#   "events"      the events recorded since the last "watch" or "events", one a line (kind, role,
#                 name, key binding of the object it is about), then "."
#   "quit"
# An object's line: depth, role, name, description, states, value, key binding, interfaces,
# separated by tabs (tabs and line breaks in texts are shown as \t and \n). The application must
# appear on the bus within 20 s, else "tree" answers "no APP" and ".".
import os
import sys
import time

import pyatspi
from gi.repository import GLib

STATES = [
    "active", "focusable", "focused", "editable", "read-only", "selectable", "selected", "showing", "visible",
    "sensitive", "checked", "expanded", "multi-line", "single-line", "modal",
]


def escaped(s):
    return (s or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def states_of(acc):
    state_set = acc.getState()
    names = []
    for name in STATES:
        state = getattr(pyatspi, "STATE_" + name.upper().replace("-", "_"), None)
        if state is not None and state_set.contains(state):
            names.append(name)
    return ",".join(names)


def value_of(acc):
    try:
        v = acc.queryValue()
    except NotImplementedError:
        return ""
    return "%g [%g, %g]" % (v.currentValue, v.minimumValue, v.maximumValue)


def key_binding_of(acc):
    try:
        action = acc.queryAction()
    except NotImplementedError:
        return ""
    return ";".join(action.getKeyBinding(i) for i in range(action.nActions))


def interfaces_of(acc):
    return ",".join(sorted(acc.get_interfaces() or []))


def role_of(acc):
    # Newer at-spi2-core (Debian 13's 2.56) names the push button's role "button"; one name for both.
    name = acc.getRoleName()
    return "push button" if name == "button" else name


def line(depth, acc):
    return "\t".join([str(depth), escaped(role_of(acc)), escaped(acc.name), escaped(acc.description), states_of(acc),
                      value_of(acc), escaped(key_binding_of(acc)), interfaces_of(acc)])


def app_named(name, timeout=20.0):
    end = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        if time.monotonic() > end:
            return None
        time.sleep(0.2)


def walk(acc, depth, out):
    if acc is None or depth > 40:
        return
    out.append(line(depth, acc))
    for child in acc:
        walk(child, depth + 1, out)


events = []


def on_event(event):
    kind = event.type
    if kind.startswith("object:state-changed:focused") and not event.detail1:
        return
    src = event.source
    try:
        role, name, keys = role_of(src), src.name, key_binding_of(src)
    except Exception:  # the object may be gone already
        role, name, keys = "gone", "", ""
    events.append("\t".join([str(kind), escaped(role), escaped(name), escaped(keys)]))


def answer(lines):
    for l in lines:
        out.write(l + "\n")
    out.write(".\n")
    out.flush()


def on_input(channel, condition):
    text = sys.stdin.readline()
    if not text:
        loop.quit()
        return False
    words = text.split()
    if not words:
        return True
    if words[0] == "tree" and len(words) == 2:
        app = app_named(words[1])
        if app is None:
            answer(["no " + words[1]])
        else:
            found = []
            for window in app:
                walk(window, 0, found)
            answer(found)
    elif words[0] == "watch":
        del events[:]
        answer([])
    elif words[0] == "events":
        # Lets what is queued on the bus arrive first.
        context = loop.get_context()
        end = time.monotonic() + 0.5
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.02)
        answer(events)
        del events[:]
    elif words[0] == "quit":
        loop.quit()
        return False
    else:
        answer(["unknown command " + words[0]])
    return True


for kind in ("object:state-changed:focused", "focus:", "window:activate"):
    pyatspi.Registry.registerEventListener(on_event, kind)
loop = GLib.MainLoop()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
out = os.fdopen(int(sys.argv[1]), "w", encoding="utf-8") if len(sys.argv) > 1 else sys.stdout
out.write("bus " + os.environ.get("DBUS_SESSION_BUS_ADDRESS", "") + "\n")
out.flush()
loop.run()
