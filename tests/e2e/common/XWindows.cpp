/*
 * Queries and drives windows through plain Xlib calls. The lookups build on one another: the
 * root's children are listed, filtered by class and title, and polled where a caller wants to
 * wait. The two classes each open their own connection, so their events don't mix with those of
 * other connections, and they gather events only when asked, adding them to a growing record.
 * Windows can vanish at any moment, so the queries count on a tolerant X error handler being
 * installed and report a lost window as empty, zero or false.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>

namespace lumivex::e2e {

namespace {

// Keeps the server's order, bottom to top, on which the stacking results below depend. A window
// that is gone gives an empty list, the same as one without children.
std::vector<::Window> Children(::Display* dpy, ::Window w) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<::Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
        out.assign(kids, kids + n);
        if (kids) XFree(kids);
    }
    return out;
}

// The length limit counts 32-bit units, so up to 4096 * 4 = 16384 bytes are read and a longer text
// is cut. A missing property, another type than the one asked for, or data not in 8-bit units
// gives an empty string.
std::string TextProperty(::Display* dpy, ::Window w, Atom prop, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, prop, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (actual != None && format == 8) out.assign(reinterpret_cast<char*>(data), count);
        // Xlib may return a buffer even when it holds nothing usable, so it is freed whether or
        // not it was copied.
        XFree(data);
    }
    return out;
}

}  // namespace

std::vector<::Window> TopLevelWindows(::Display* dpy) { return Children(dpy, DefaultRootWindow(dpy)); }

std::string WindowClass(::Display* dpy, ::Window w) {
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(dpy, w, &hint)) {
        if (hint.res_class) out = hint.res_class;
        // Both strings are allocated separately and must be freed, though only the class is used.
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

std::string WindowTitle(::Display* dpy, ::Window w) {
    std::string t = TextProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False));
    // An empty _NET_WM_NAME counts as missing, so the older property is tried then too.
    if (!t.empty()) return t;
    return TextProperty(dpy, w, XA_WM_NAME, AnyPropertyType);
}

bool WindowExists(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    // For a window that is gone the query fails with an X error and returns 0; under Xlib's
    // default error handler the process would exit instead.
    return w != 0 && XGetWindowAttributes(dpy, w, &a) != 0;
}

bool WindowViewable(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    // Viewable is more than mapped: every ancestor must be mapped too, so a window inside an
    // unmapped frame doesn't count.
    return w != 0 && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

Geometry RootGeometry(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy, w, &a)) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to the root instead.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

std::vector<::Window> FindWindows(::Display* dpy, const char* cls, const char* title) {
    auto matches = [&](::Window w) {
        if (cls && WindowClass(dpy, w) != cls) return false;
        if (title && WindowTitle(dpy, w) != title) return false;
        return true;
    };
    std::vector<::Window> out;
    for (::Window top : TopLevelWindows(dpy)) {
        if (matches(top)) {
            out.push_back(top);
            // A matching top-level window stands for its whole tree: its children aren't looked
            // at, so a frame and its content don't both appear.
            continue;
        }
        for (::Window kid : Children(dpy, top))
            if (matches(kid)) out.push_back(kid);
    }
    return out;
}

::Window FindWindow(::Display* dpy, const char* cls, const char* title) {
    auto all = FindWindows(dpy, cls, title);
    // The list runs bottom to top, so the last entry is the topmost.
    return all.empty() ? 0 : all.back();
}

::Window WaitForWindow(::Display* dpy, const char* cls, const char* title, bool viewable,
                       std::chrono::milliseconds timeout) {
    ::Window found = 0;
    WaitUntil(
        [&] {
            // Every match is tried, not just the topmost, so a hidden window with the same class
            // and title can't mask a viewable one. With several candidates the lowest in the
            // stacking order wins.
            for (::Window w : FindWindows(dpy, cls, title))
                if (!viewable || WindowViewable(dpy, w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

int StackingIndex(::Display* dpy, ::Window w) {
    auto all = TopLevelWindows(dpy);
    // Only direct children of the root are searched, so a window reparented into a frame gives -1;
    // its frame has the index.
    auto it = std::find(all.begin(), all.end(), w);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

bool HasFocus(::Display* dpy, ::Window w) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    const ::Window root = DefaultRootWindow(dpy);
    // Climbs from the focused window towards the root until it meets w. Focus values of 0 (none)
    // and PointerRoot aren't windows and end the climb at once, as does the root itself, so asking
    // about the root gives false.
    while (focus != 0 && focus != PointerRoot && focus != root) {
        if (focus == w) return true;
        ::Window r = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        // A window that disappears during the climb ends it, and the answer is false.
        if (!XQueryTree(dpy, focus, &r, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        focus = parent;
    }
    return false;
}

bool KeyboardGrabbed(::Display* dpy) {
    const int result = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
    // The release must have reached the server before returning, or the probe's own grab could
    // still block another client for a moment.
    XSync(dpy, False);
    // Other refusals, such as a grab window that isn't viewable, don't count as held by someone.
    return result == AlreadyGrabbed;
}

void SendDeleteWindow(::Display* dpy, ::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window, which is the one that has to act on it.
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

// ---- a window of the test's own ----------------------------------------------------------------

TestWindow::TestWindow(const std::string& display, Geometry g, uint32_t rgb, bool overrideRedirect) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + display);
    XSetWindowAttributes a{};
    a.background_pixel = rgb;  // TrueColor 24-bit: 0xRRGGBB is the pixel
    a.override_redirect = overrideRedirect;
    // Key and button events are what Drain() keeps; focus and structure events are delivered too,
    // but it discards them.
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | FocusChangeMask |
                   StructureNotifyMask;
    // The window is only created here and stays invisible until Map().
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), g.x, g.y, static_cast<unsigned>(g.width),
                         static_cast<unsigned>(g.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    // XClassHint has non-const members, but setting the hint only reads them. The class and the
    // title let FindWindows find this window.
    XClassHint hint{const_cast<char*>("lumivex-e2e"), const_cast<char*>("E2eTestWindow")};
    XSetClassHint(dpy_, win_, &hint);
    XStoreName(dpy_, win_, "E2eTestWindow");
    XSync(dpy_, False);
}

TestWindow::~TestWindow() {
    if (dpy_) XCloseDisplay(dpy_);  // destroys the window with the connection
}

void TestWindow::Map() {
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    // Under a window manager the map is redirected and carried out later by another client, so the
    // sync alone doesn't prove that the window is up.
    WaitUntil([&] { return WindowViewable(dpy_, win_); });
}

void TestWindow::Raise() {
    XRaiseWindow(dpy_, win_);
    XSync(dpy_, False);
}

// The window must be viewable, so Map() comes first; otherwise the server refuses the focus with
// an error.
void TestWindow::Focus() {
    XSetInputFocus(dpy_, win_, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void TestWindow::SetColour(uint32_t rgb) {
    XSetWindowBackground(dpy_, win_, rgb);
    // Changing the background doesn't repaint anything by itself; the clear fills the window with
    // the new colour.
    XClearWindow(dpy_, win_);
    XSync(dpy_, False);
}

std::vector<TestWindow::Event> TestWindow::Drain() {
    std::vector<Event> fresh;
    // The round trip brings in every event the server has already sent, so the loop below sees
    // them without blocking.
    XSync(dpy_, False);
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == KeyPress || e.type == KeyRelease) {
            // Index 0 is the key's unshifted symbol, so Shift+A is reported as the keysym of a,
            // not A.
            const KeySym sym = XLookupKeysym(&e.xkey, 0);
            fresh.push_back({e.type, sym, 0, e.xkey.x_root, e.xkey.y_root});
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
            fresh.push_back({e.type, 0, e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root});
        }
    }
    // The caller gets only the new events, while seen_ keeps the full history that WaitForEvent
    // searches.
    seen_.insert(seen_.end(), fresh.begin(), fresh.end());
    return fresh;
}

bool TestWindow::WaitForEvent(const std::function<bool(const Event&)>& pred, std::chrono::milliseconds timeout) {
    // Starting at 0 means that events collected before the call can match as well. The index lives
    // outside the lambda, so later polls go on where the last one stopped and pred sees each event
    // once per call.
    size_t checked = 0;
    return WaitUntil(
        [&] {
            Drain();
            for (; checked < seen_.size(); ++checked)
                if (pred(seen_[checked])) return true;
            return false;
        },
        timeout);
}

// ---- maps and unmaps -----------------------------------------------------------------------------

MapWatcher::MapWatcher(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + display);
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    // Once the constructor returns, the server has the selection, so a window mapped afterwards
    // can't be missed. Windows that were mapped earlier leave no record.
    XSync(dpy_, False);
}

MapWatcher::~MapWatcher() {
    if (dpy_) XCloseDisplay(dpy_);
}

// Adds what has arrived since the last call to the record and returns the whole record, so a
// caller comparing two calls sees the earlier changes again.
std::vector<MapWatcher::Change> MapWatcher::Changes() {
    XSync(dpy_, False);
    const ::Window root = DefaultRootWindow(dpy_);
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.xany.send_event) continue;  // a client's message (ICCCM's synthetic unmap), not the server's doing
        // Only events reported through the root are kept, which limits the record to its direct
        // children.
        if (e.type == MapNotify && e.xmap.event == root) changes_.push_back({e.xmap.window, true});
        if (e.type == UnmapNotify && e.xunmap.event == root) changes_.push_back({e.xunmap.window, false});
    }
    return changes_;
}

// A window that was mapped twice appears twice, and one that has since been unmapped is still
// included.
std::vector<::Window> MapWatcher::Mapped() {
    std::vector<::Window> out;
    for (const Change& c : Changes())
        if (c.mapped) out.push_back(c.window);
    return out;
}

}  // namespace lumivex::e2e
