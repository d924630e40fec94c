// What the X11 desktop's windows share beyond Qt: the X connections, WM_CLASS, and an X error
// trap. X11 headers stay out of here (their macros clash with Qt's names).
#pragma once

#include <memory>
#include <string>

#include "qt/QtSupport.h"

typedef struct _XDisplay Display;

namespace lumivex::x11 {

// Owned X resources, each given back once when it goes: a connection of our own (XCloseDisplay),
// and what Xlib hands out to be freed (XFree).
struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;
struct XFreer {
    void operator()(void* data) const;
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer>;

// Qt's own Xlib connection (it shares Qt's request stream, so requests on it follow Qt's).
Display* QtDisplay();

// Sends what Qt has queued for the server. Qt flushes when its own X events arrive; work started
// by RECORD input or a timer must not wait for the next one.
void FlushQt();

// Sets WM_CLASS ("lumivex", resClass) on a top-level widget's X window, creating it if needed; the
// namer the X11 desktop gives SetWindowClass.
void NameWindowClass(QWidget* window, const char* resClass);

// Records X errors of one display between construction and Failed(); restores the previous
// handler when it goes. Use on the GUI thread only.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // Waits for every request so far and tells whether any of them failed.
    bool Failed();

private:
    Display* display_;
    // What an enclosing trap had, restored when this one goes.
    Display* outerDisplay_;
    bool outerFailed_;
    void* outerHandler_;
    void* previous_;
};

}  // namespace lumivex::x11
