/*
 * Finds other programs' top-level windows through Xlib and brings one forward on request. A search
 * takes its windows from Candidates, which uses the root's client list when Present confirms a
 * window manager and otherwise walks two levels of the window tree; ClassOf and Title then filter
 * them. Activate first checks that the window is viewable and not minimised, then either messages
 * the window manager or raises and focuses the window directly. Property does the reading for
 * titles, window lists and states, on the one connection and with the atoms interned in the
 * constructor.
 */
#include "x11/WindowManager.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "x11/XSupport.h"  // Qt's headers before X11's, whose macros clash with Qt's names

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumivex::x11 {

namespace {
// The results are read by AtomIndex, so the order must match that enum; the static_assert below
// catches a missing name but not two swapped ones.
const char* const kAtomNames[] = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_WM_NAME", "UTF8_STRING",
    "WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW",
};

const long* Longs(const std::vector<unsigned char>& raw) { return reinterpret_cast<const long*>(raw.data()); }

// n counts items, not bytes; with n at 0 the range is empty and the answer is false.
bool HasAtom(const std::vector<unsigned char>& raw, unsigned long n, ::Atom atom) {
    const long* atoms = Longs(raw);
    return std::find(atoms, atoms + n, static_cast<long>(atom)) != atoms + n;
}
}  // namespace

WindowManager::WindowManager(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    static_assert(std::size(kAtomNames) == AtomCount);
    // One call interns the whole table, and False creates names the server does not know yet.
    XInternAtoms(display_, const_cast<char**>(kAtomNames), AtomCount, False, atoms_);
}

// Returns the raw bytes, or nothing when the property is absent, of another type or unreadable.
// *items is written only on success, so callers set it to 0 beforehand.
std::vector<unsigned char> WindowManager::Property(Window w, Atom property, Atom type, unsigned long* items) {
    ::Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    // The length is in 32-bit units, hence the division: the whole value is asked for at once.
    if (XGetWindowProperty(display_, w, property, 0, LONG_MAX / 4, False, type, &actualType, &actualFormat, &count,
                           &after, &data) != Success)
        return out;
    const XPtr<unsigned char> owned(data);
    if (data != nullptr && actualType != 0 && (type == AnyPropertyType || actualType == type)) {
        // Xlib hands 32-bit items as longs.
        const size_t unit = actualFormat == 32 ? sizeof(long) : static_cast<size_t>(actualFormat / 8);
        // Three windows at format 32 take 3 * 8 = 24 bytes where a long has 8, although the
        // protocol sends 12.
        out.assign(data, data + count * unit);
        if (items) *items = count;
    }
    return out;
}

std::vector<WindowManager::Window> WindowManager::Windows(Window w, Atom property) {
    unsigned long n = 0;
    const std::vector<unsigned char> raw = Property(w, property, XA_WINDOW, &n);
    std::vector<Window> out(n);
    for (unsigned long i = 0; i < n; ++i) out[i] = static_cast<Window>(Longs(raw)[i]);
    return out;
}

bool WindowManager::Present() {
    const std::vector<Window> w = Windows(root_, atoms_[SupportingWmCheck]);
    if (w.empty() || w[0] == 0) return false;
    // A stale property outlives a window manager that went away: the child must confirm it.
    XErrorTrap trap(display_);
    const std::vector<Window> self = Windows(w[0], atoms_[SupportingWmCheck]);
    return !trap.Failed() && !self.empty() && self[0] == w[0];
}

std::string WindowManager::Title(Window w) {
    std::vector<unsigned char> t = Property(w, atoms_[WmName], atoms_[Utf8String]);
    // The older WM_NAME may have another text encoding; its bytes are returned unconverted.
    if (t.empty()) t = Property(w, XA_WM_NAME, AnyPropertyType);
    return std::string(t.begin(), t.end());
}

namespace {
std::string ClassOf(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return {};
    // Xlib allocates both strings, so the unused name needs an owner too.
    const XPtr<char> name(hint.res_name), cls(hint.res_class);
    return cls ? cls.get() : "";
}
}  // namespace

// An empty client list falls through to the tree walk, just as a missing window manager does.
std::vector<WindowManager::Window> WindowManager::Candidates() {
    if (Present()) {
        std::vector<Window> managed = Windows(root_, atoms_[ClientList]);
        if (!managed.empty()) return managed;
    }
    std::vector<Window> out;
    ::Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, root_, &rootRet, &parent, &children, &n)) return out;
    const XPtr<::Window> top(children);
    for (unsigned int i = 0; i < n; ++i) {
        out.push_back(children[i]);
        // A reparenting window manager keeps the client one level below its frame.
        ::Window* inner = nullptr;
        unsigned int m = 0;
        if (XQueryTree(display_, children[i], &rootRet, &parent, &inner, &m)) {
            const XPtr<::Window> owned(inner);
            // A childless window gives m = 0, so nothing is inserted.
            out.insert(out.end(), inner, inner + m);
        }
    }
    return out;
}

WindowManager::Window WindowManager::FindTopLevel(const char* className, const std::string& title) {
    XErrorTrap trap(display_);  // windows may go away while we look
    for (Window w : Candidates()) {
        if (className != nullptr && ClassOf(display_, w) != className) continue;
        if (Title(w) == title) return w;
    }
    return 0;
}

// Iconic in the ICCCM sense (WM_STATE) or hidden in EWMH's (_NET_WM_STATE_HIDDEN): some window
// managers keep a minimised window mapped.
bool WindowManager::Minimised(Window w) {
    const std::vector<unsigned char> state = Property(w, atoms_[WmState], atoms_[WmState]);
    // WM_STATE starts with the state value; the size check covers a window without the property.
    if (state.size() >= sizeof(long) && Longs(state)[0] == IconicState) return true;
    unsigned long n = 0;
    const std::vector<unsigned char> net = Property(w, atoms_[NetWmState], XA_ATOM, &n);
    return HasAtom(net, n, atoms_[NetWmStateHidden]);
}

// The event's payload holds five longs, so data may have at most five values.
void WindowManager::SendClientMessage(Window target, Window about, Atom type, long mask,
                                      std::initializer_list<long> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    int i = 0;
    for (long v : data) ev.xclient.data.l[i++] = v;
    XSendEvent(display_, target, False, mask, &ev);
}

void WindowManager::Activate(Window w) {
    // Only a window on screen is brought forward: a hidden one stays hidden, and a minimised one
    // is not restored (a window manager de-iconifies what it is asked to activate).
    {
        XErrorTrap trap(display_);
        XWindowAttributes a{};
        const bool viewable = XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
        // The window can vanish between these requests, so a trapped error also ends the attempt.
        if (trap.Failed() || !viewable || Minimised(w)) return;
    }
    if (Present()) {
        // EWMH wants this message sent to the root; the 1 marks the request as coming from an
        // ordinary application.
        SendClientMessage(root_, w, atoms_[ActiveWindow], SubstructureRedirectMask | SubstructureNotifyMask,
                          {1, CurrentTime, 0});
    } else {
        // Focusing a window that was unmapped since the check raises an X error, which this trap
        // absorbs.
        XErrorTrap trap(display_);
        XRaiseWindow(display_, w);
        XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    }
    XSync(display_, False);
}

}  // namespace lumivex::x11
