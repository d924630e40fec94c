// Windows as a user or a window manager sees them through the X server: lookup by class and title,
// state and geometry, the focus; a plain window of the test's own; a record of maps and unmaps.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "XServer.h"

namespace lumivex::e2e {

std::vector<::Window> TopLevelWindows(::Display* dpy);  // root's children, bottom to top
std::string WindowClass(::Display* dpy, ::Window w);     // WM_CLASS res_class
std::string WindowTitle(::Display* dpy, ::Window w);     // _NET_WM_NAME (UTF-8), else WM_NAME
bool WindowExists(::Display* dpy, ::Window w);
bool WindowViewable(::Display* dpy, ::Window w);          // map state IsViewable
// Position in root coordinates (of the window's origin inside any border) and size.
Geometry RootGeometry(::Display* dpy, ::Window w);
// Top-level windows (root children, and one level below for reparenting window managers)
// matching class and/or title; nullptr means "any". Mapped or not. Bottom to top.
std::vector<::Window> FindWindows(::Display* dpy, const char* cls, const char* title);
::Window FindWindow(::Display* dpy, const char* cls, const char* title);  // topmost match or 0
// Waits for a match (optionally viewable); 0 on timeout.
::Window WaitForWindow(::Display* dpy, const char* cls, const char* title, bool viewable = true,
                       std::chrono::milliseconds timeout = kDefaultTimeout);
// Index of w in the root's stacking order (bottom = 0), or -1.
int StackingIndex(::Display* dpy, ::Window w);
// True if the input focus is w or inside w.
bool HasFocus(::Display* dpy, ::Window w);
// True while some client holds the keyboard (as a popup menu does once it is up): a grab of the
// test's own is refused then. One that succeeds is given back at once.
bool KeyboardGrabbed(::Display* dpy);
// Sends a WM_DELETE_WINDOW client message, as a window manager's close box does.
void SendDeleteWindow(::Display* dpy, ::Window w);

// A plain Xlib window of the test's own on its own connection: a colour, and the key, button
// and focus events it receives.
class TestWindow {
public:
    TestWindow(const std::string& display, Geometry g, uint32_t rgb, bool overrideRedirect = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    ::Window Id() const { return win_; }
    ::Display* Dpy() const { return dpy_; }
    void Map();  // and waits until viewable
    void Raise();
    void Focus();                  // XSetInputFocus on it
    void SetColour(uint32_t rgb);  // background + clear: a new colour on screen at once

    struct Event {
        int type;               // KeyPress, KeyRelease, ButtonPress, ButtonRelease
        unsigned long keysym;  // for keys
        unsigned button;       // for buttons
        int x, y;              // root coordinates
    };
    // Collects the events that arrived so far.
    std::vector<Event> Drain();
    // Drains until an event matching pred arrived (events collected meanwhile are kept).
    bool WaitForEvent(const std::function<bool(const Event&)>& pred,
                      std::chrono::milliseconds timeout = kDefaultTimeout);
    const std::vector<Event>& Seen() const { return seen_; }  // everything collected so far

private:
    ::Display* dpy_ = nullptr;
    ::Window win_ = 0;
    std::vector<Event> seen_;
};

// Records the top-level windows mapped and unmapped from its construction on (on a connection of
// its own), in the order the server did it: to prove that a process showed no window at all, or
// that one window came only after another went.
class MapWatcher {
public:
    explicit MapWatcher(const std::string& display);
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    struct Change {
        ::Window window;
        bool mapped;  // else unmapped
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> Changes();   // all so far, in order (no synthetic events)
    std::vector<::Window> Mapped();  // the windows of the maps so far, in order

private:
    ::Display* dpy_ = nullptr;
    std::vector<Change> changes_;
};
inline void PrintTo(const MapWatcher::Change& c, std::ostream* os) {
    *os << (c.mapped ? "map 0x" : "unmap 0x") << std::hex << c.window << std::dec;
}

}  // namespace lumivex::e2e
