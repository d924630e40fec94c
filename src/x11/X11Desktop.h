// The X11 desktop: carries out on X and Qt what the core asks, and turns X and Qt events into
// calls of the core. It holds no rules of its own; what is plain Qt is QtDesktop's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qt/QtDesktop.h"
#include "x11/XSupport.h"

namespace lumivex::x11 {

class SnapshotWindow;
class GlobalInput;
class WindowManager;

class X11Desktop final : public qt::QtDesktop {
public:
    // Touches neither Qt nor the X server: InitializeApplication connects.
    explicit X11Desktop(const char* programName);
    ~X11Desktop() override;

    WindowHandle FindTopLevelWindow(const char* className, const std::string& title) override;
    void SetForegroundWindow(WindowHandle window) override;
    bool InitializeApplication(const std::string& title) override;
    void EventHandled() override;

    Rect VirtualScreen() override;
    void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) override;
    MonitorHandle MonitorFromPoint(Point pt) override;
    Point CursorPos() override;

    HookHandle SetHook(HookKind kind) override;
    void Unhook(HookHandle hook) override;

    void SetCoordGeometry(const Rect& bounds) override;
    void ShowCoordWindow() override;
    void HideCoordWindow() override;
    void SetCoordMouseHold(bool hold) override;

    Point CreateDesktopWindow(int width, int height) override;
    void DestroyDesktopWindow() override;
    void SetDesktopGeometry(const Rect& bounds) override;
    CaptureResult CaptureScreen(const Rect& source) override;
    void ShowDesktopWindow() override;
    void HideDesktopWindow() override;
    void InvalidateDesktop() override;
    void InvalidateDesktopRect(const Rect& client) override;
    void DrawFocusRect(const Rect& client) override;
    // On XWayland the capture would freeze a picture with every Wayland window black.
    std::optional<CaptureProblem> CaptureUnavailable() override;
    FocusHolder FocusedWindow() override;
    // XWarpPointer on the root: the server reports the move to RECORD and to the window beneath.
    void MoveCursorTo(Point pt) override;

private:
    // A connection of our own for queries, capture and client messages (Qt's stays Qt's); opened
    // at first use, so a second start looks for the running copy without starting Qt.
    Display* Dpy();
    DisplayConnection display_;
    bool displayTried_ = false;
    bool xwayland_ = false;
    std::unique_ptr<WindowManager> windowManager_;
    // Declared after the connection, so they go first (the picture detaches while it lives).
    std::unique_ptr<SnapshotWindow> snapshot_;
    std::unique_ptr<GlobalInput> input_;
};

}  // namespace lumivex::x11
