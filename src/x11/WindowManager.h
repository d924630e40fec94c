// The window manager as the program sees it through EWMH and ICCCM: whether one runs, the
// top-level windows by class and title, and the request to bring one forward. Every atom is
// interned once, with the connection. X11 headers stay out of here.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace lumivex::x11 {

class WindowManager {
public:
    using Window = unsigned long;
    using Atom = unsigned long;

    explicit WindowManager(Display* display);

    // A top-level window by class (null: any) and exact title, through the window manager's client
    // list, else the root's children and their children (a reparenting frame's client); 0: none.
    Window FindTopLevel(const char* className, const std::string& title);
    // Brings a window on screen forward; a hidden or minimised one is left as it is.
    void Activate(Window window);

private:
    // A window manager runs (its check window confirms itself).
    bool Present();

    // The atoms, in the order of their names in WindowManager.cpp.
    enum AtomIndex {
        SupportingWmCheck,
        ClientList,
        WmName,
        Utf8String,
        WmState,
        NetWmState,
        NetWmStateHidden,
        ActiveWindow,
        AtomCount
    };

    std::vector<unsigned char> Property(Window w, Atom property, Atom type, unsigned long* items = nullptr);
    std::vector<Window> Windows(Window w, Atom property);
    std::vector<Window> Candidates();
    std::string Title(Window w);
    bool Minimised(Window w);
    void SendClientMessage(Window target, Window about, Atom type, long mask, std::initializer_list<long> data);

    Display* display_;
    Window root_;
    Atom atoms_[AtomCount] = {};
};

}  // namespace lumivex::x11
