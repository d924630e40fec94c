/*
 * Turns pointer and key actions into XTest events on the caller's display connection. The single
 * moves, presses and releases each send one event and then XSync; Click, Key and Chord are built
 * from them, so their events reach the server in call order.
 */
#include "Input.h"

#include <X11/extensions/XTest.h>

namespace lumivex::e2e {

void Input::MoveTo(int x, int y) {
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    XSync(dpy_, False);
}

void Input::ButtonDown(unsigned button) {
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    XSync(dpy_, False);
}

void Input::ButtonUp(unsigned button) {
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    XSync(dpy_, False);
}

void Input::Click(int x, int y, unsigned button) {
    MoveTo(x, y);
    ButtonDown(button);
    ButtonUp(button);
}

void Input::KeyDown(unsigned long keysym) {
    // XTest takes a keycode, not a keysym. The lookup adds no modifier: a capital letter gives the
    // same key as the small one, and needs Shift held, for example through Chord.
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), True, CurrentTime);
    XSync(dpy_, False);
}

void Input::KeyUp(unsigned long keysym) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), False, CurrentTime);
    XSync(dpy_, False);
}

void Input::Key(unsigned long keysym) {
    KeyDown(keysym);
    KeyUp(keysym);
}

void Input::Chord(const std::vector<unsigned long>& modifiers, unsigned long keysym) {
    for (auto m : modifiers) KeyDown(m);
    Key(keysym);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) KeyUp(*it);
}

std::pair<int, int> Input::Pointer() {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

}  // namespace lumivex::e2e
