#include "x11/X11Desktop.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/Events.h"
#include "core/Picture.h"
#include "core/Texts.h"
#include "qt/CoordWindow.h"
#include "qt/MainWindow.h"
#include "x11/SnapshotWindow.h"
#include "x11/GlobalInput.h"
#include "x11/Monitors.h"
#include "x11/WindowManager.h"
#include "x11/XResources.h"
#include "x11/XSupport.h"

#include <X11/Xlib.h>

namespace lumivex::x11 {

namespace {
Window WindowOf(WindowHandle h) { return static_cast<Window>(h.Value()); }
}  // namespace

X11Desktop::X11Desktop(const char* programName) : QtDesktop(programName) {}

X11Desktop::~X11Desktop() = default;

Display* X11Desktop::Dpy() {
    if (!display_ && !displayTried_) {
        displayTried_ = true;
        display_.reset(XOpenDisplay(nullptr));  // $DISPLAY, as Qt's own connection
        if (display_) windowManager_ = std::make_unique<WindowManager>(display_.get());
    }
    return display_.get();
}

bool X11Desktop::InitializeApplication(const std::string&) {
    if (Dpy() == nullptr) {
        // No error box without a display: say it where a terminal or a log sees it.
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && name[0] != '\0')
            std::fprintf(stderr, "lumivex: cannot connect to the X display \"%s\"; Lumivex needs an X11 desktop.\n", name);
        else
            std::fprintf(stderr, "lumivex: cannot connect to the X display (DISPLAY is not set); Lumivex needs an X11 desktop.\n");
        return false;
    }
    // What the X desktop announces (Xft.dpi, else 96) is every monitor's and window's DPI: pixels
    // stay device pixels.
    const char* resources = XResourceManagerString(display_.get());
    dpi_ = DpiFromXResources(resources != nullptr ? resources : "");
    xwayland_ = IsXWayland(display_.get());
    if (xwayland_) std::fprintf(stderr, "lumivex: %s\n", text::CaptureProblemText(CaptureProblem::XWayland));
    StartQt();
    qt::SetWindowClassNamer(NameWindowClass);
    input_ = std::make_unique<GlobalInput>(*this, display_.get());
    // Whatever else queued requests (a handler, a dialog) goes out before the loop sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { FlushQt(); });
    return true;
}

// --- Other programs' windows ----------------------------------------------------------------------

WindowHandle X11Desktop::FindTopLevelWindow(const char* className, const std::string& title) {
    if (Dpy() == nullptr) return nullptr;
    return WindowHandle(windowManager_->FindTopLevel(className, title));
}

void X11Desktop::SetForegroundWindow(WindowHandle window) {
    if (Dpy() != nullptr && window != nullptr) windowManager_->Activate(WindowOf(window));
}

// Work started by global input or a timer must not wait for Qt's next X event to go out.
void X11Desktop::EventHandled() { FlushQt(); }

// --- Screen ----------------------------------------------------------------------------------------

Rect X11Desktop::VirtualScreen() { return display_ ? ScreenBounds(display_.get()) : Rect{}; }

void X11Desktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    if (!display_) return;
    const std::vector<Rect> all = MonitorBounds(display_.get());
    for (size_t i = 0; i < all.size(); ++i)
        if (Overlap(all[i], clip) && !callback(MonitorHandle(i + 1), all[i], dpi_)) break;
}

MonitorHandle X11Desktop::MonitorFromPoint(Point pt) {
    if (!display_) return nullptr;
    const std::optional<size_t> nearest = NearestRect(MonitorBounds(display_.get()), pt);
    return nearest ? MonitorHandle(*nearest + 1) : nullptr;
}

Point X11Desktop::CursorPos() {
    Display* d = display_.get();
    if (d == nullptr) return {0, 0};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return {0, 0};
    return {rx, ry};
}

// --- Global input ----------------------------------------------------------------------------------

HookHandle X11Desktop::SetHook(HookKind kind) { return input_ ? input_->SetHook(kind) : nullptr; }

void X11Desktop::Unhook(HookHandle hook) {
    if (input_) input_->Unhook(hook);
}

// --- Coordinate overlay ------------------------------------------------------------------------------

void X11Desktop::SetCoordGeometry(const Rect& bounds) {
    if (coord_) coord_->SetBounds(bounds);
}

void X11Desktop::ShowCoordWindow() {
    if (!coord_) return;
    coord_->show();
    coord_->raise();
}

void X11Desktop::HideCoordWindow() {
    if (coord_) coord_->hide();
}

void X11Desktop::SetCoordMouseHold(bool hold) {
    // The server already holds the pointer for the window a button went down on; the grab makes
    // that explicit until the release.
    if (!coord_) return;
    if (hold) coord_->grabMouse();
    else coord_->releaseMouse();
}

// --- Snapshot -----------------------------------------------------------------------------------------

Point X11Desktop::CreateDesktopWindow(int width, int height) {
    snapshot_ = std::make_unique<SnapshotWindow>(*this, display_.get(), width, height);
    return {snapshot_->Picture().Width(), snapshot_->Picture().Height()};
}

void X11Desktop::DestroyDesktopWindow() { snapshot_.reset(); }

void X11Desktop::SetDesktopGeometry(const Rect& b) {
    if (snapshot_) snapshot_->setGeometry(b.Left, b.Top, b.Width(), b.Height());
}

std::optional<CaptureProblem> X11Desktop::CaptureUnavailable() {
    if (xwayland_) return CaptureProblem::XWayland;
    return std::nullopt;
}

// The copy's success is not looked at: a failed one leaves the old picture, shown all the same.
CaptureResult X11Desktop::CaptureScreen(const Rect& source) {
    if (snapshot_) snapshot_->Picture().Capture(source.Left, source.Top);
    return {};
}

void X11Desktop::ShowDesktopWindow() {
    if (!snapshot_) return;
    snapshot_->show();
    // With the focus, keys typed while tracking reach no program hidden under the picture (as
    // showing it activates it on Windows); Esc still comes through the global input.
    snapshot_->activateWindow();
    // The overlay stays above the picture.
    if (coord_ && coord_->isVisible()) coord_->raise();
}

void X11Desktop::HideDesktopWindow() {
    if (snapshot_) snapshot_->hide();
}

void X11Desktop::InvalidateDesktop() {
    if (snapshot_) snapshot_->update();
}

void X11Desktop::InvalidateDesktopRect(const Rect& r) {
    if (snapshot_) snapshot_->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void X11Desktop::DrawFocusRect(const Rect& client) {
    if (snapshot_ && snapshot_->Picture().Valid()) InvertDottedOutline(snapshot_->Picture().Pixels(), client);
}

FocusHolder X11Desktop::FocusedWindow() {
    Display* d = display_.get();
    if (d == nullptr) return FocusHolder::Nobody;
    FlushQt();  // a focus change Qt asked for counts
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return FocusHolder::Nobody;
    if (snapshot_ && focus == static_cast<Window>(snapshot_->winId())) return FocusHolder::Snapshot;
    return FocusHolder::Other;
}

void X11Desktop::MoveCursorTo(Point pt) {
    Display* d = display_.get();
    if (d == nullptr) return;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, pt.X, pt.Y);
    XFlush(d);
}

}  // namespace lumivex::x11
