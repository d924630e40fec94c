/*
 * Connects the X11 code to Qt's own display and turns X errors into a flag that can be asked for.
 * The trap's state is global, and each XErrorTrap saves what it found and puts it back when it
 * goes, so nested traps must end in the reverse order of their creation.
 */
#include "x11/XSupport.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

namespace lumivex::x11 {

void DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

void XFreer::operator()(void* data) const { XFree(data); }

Display* QtDisplay() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

void FlushQt() {
    if (qGuiApp == nullptr) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) xcb_flush(x11->connection());
}

void NameWindowClass(QWidget* window, const char* resClass) {
    Display* dpy = QtDisplay();
    if (dpy == nullptr) return;
    // winId() creates the native window if there is none yet, so there is an id to set the class
    // on.
    const auto id = static_cast<Window>(window->winId());
    XClassHint hint;
    char name[] = "lumivex";
    std::string cls = resClass;
    hint.res_name = name;
    hint.res_class = cls.data();
    XSetClassHint(dpy, id, &hint);
    XFlush(dpy);
}

// --- Error trap --------------------------------------------------------------------------------

namespace {
Display* trapDisplay = nullptr;
bool trapFailed = false;
XErrorHandler trapPrevious = nullptr;

int TrapHandler(Display* dpy, XErrorEvent* e) {
    // Errors of other connections, such as Qt's, go on to the handler that was there before the
    // traps.
    if (dpy == trapDisplay) {
        trapFailed = true;
        return 0;
    }
    return trapPrevious != nullptr ? trapPrevious(dpy, e) : 0;
}
}  // namespace

XErrorTrap::XErrorTrap(Display* display)
    : display_(display),
      outerDisplay_(trapDisplay),
      outerFailed_(trapFailed),
      outerHandler_(reinterpret_cast<void*>(trapPrevious)),
      previous_(nullptr) {
    // Errors of earlier requests must reach the old handler, not count against this trap.
    XSync(display_, False);
    previous_ = reinterpret_cast<void*>(XSetErrorHandler(TrapHandler));
    trapDisplay = display_;
    trapFailed = false;
    // Inside another trap the handler found is our own: pass on to what that one replaced.
    if (reinterpret_cast<XErrorHandler>(previous_) != TrapHandler) trapPrevious = reinterpret_cast<XErrorHandler>(previous_);
}

bool XErrorTrap::Failed() {
    XSync(display_, False);
    return trapFailed;
}

XErrorTrap::~XErrorTrap() {
    // Late errors of the trapped requests have to arrive while TrapHandler is still installed.
    XSync(display_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
    trapDisplay = outerDisplay_;
    // A failure inside a nested trap on the same display also counts for the outer one.
    trapFailed = outerFailed_ || (outerDisplay_ == display_ && trapFailed);
    trapPrevious = reinterpret_cast<XErrorHandler>(outerHandler_);
}

}  // namespace lumivex::x11
