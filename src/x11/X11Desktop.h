// The Linux desktop: carries out on X and Qt what the core asks, and turns X and Qt events into
// calls of the core. It holds no rules of its own.
#pragma once

#include <QApplication>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "x11/XSupport.h"

namespace lumivex::x11 {

class MainWindow;
class CoordWindow;
class SnapshotWindow;
class GlobalInput;
class WindowManager;

class X11Desktop final : public Desktop {
public:
    // Touches neither Qt nor the X server: InitializeApplication connects.
    explicit X11Desktop(const char* programName);
    ~X11Desktop() override;

    InstanceLock AcquireInstanceLock(const std::string& name) override;
    void ReleaseInstanceLock(LockHandle lock) override;
    void CloseInstanceLock(LockHandle lock) override;
    WindowHandle FindTopLevelWindow(const char* className, const std::string& title) override;
    void SetForegroundWindow(WindowHandle window) override;
    bool InitializeApplication(const std::string& title) override;
    void RunMessageLoop() override;
    void EventHandled() override;
    void ShowError(const std::string& message) override;
    std::string ExecutablePath() override;
    std::string SettingsDirectory(const std::string& exeDir) override;
    bool ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) override;
    void WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) override;

    Rect VirtualScreen() override;
    void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) override;
    MonitorHandle MonitorFromPoint(Point pt) override;
    Point CursorPos() override;

    void CreateMainWindow() override;
    void SetMainVisible(bool visible) override;
    void ActivateMainWindow() override;
    Point MainWindowPos() override;
    void SetMainWindowPos(Point pos) override;
    void CloseMainWindow() override;
    void SetStartTimer(bool enabled, int intervalMs) override;

    HookHandle SetHook(HookKind kind) override;
    void Unhook(HookHandle hook) override;

    int CreateCoordWindow(const layout::CoordMetrics& metrics) override;
    int SetCoordDpi(const layout::CoordMetrics& metrics) override;
    void DestroyCoordWindow() override;
    void SetCoordGeometry(const Rect& bounds) override;
    int SetCoordPosText(const std::string& text) override;
    void SetCoordSizeText(const std::string& text) override;
    void ShowCoordWindow() override;
    void HideCoordWindow() override;
    void SetCoordMouseHold(bool hold) override;

    Point CreateDesktopWindow(int width, int height) override;
    void DestroyDesktopWindow() override;
    void SetDesktopGeometry(const Rect& bounds) override;
    bool CaptureScreen(const Rect& source) override;
    void ShowDesktopWindow() override;
    void HideDesktopWindow() override;
    void InvalidateDesktop() override;
    void InvalidateDesktopRect(const Rect& client) override;
    void DrawFocusRect(const Rect& client) override;
    FocusHolder FocusedWindow() override;

    void RunSettingDialog(TSettingForm& dialog) override;
    void RunVersionDialog(TVersionForm& dialog) override;

    HelpKind HelpDocument() override;
    ProcessHandle ShellOpen(const std::string& path) override;
    void CloseProcessHandle(ProcessHandle process) override;
    void PostCloseRequest(WindowHandle window) override;

private:
    // Qt sees only the program's name: no argument of the command line reaches it.
    std::string programName_;
    int qtArgc_ = 1;
    char* qtArgv_[2];
    std::unique_ptr<QApplication> app_;
    // A connection of our own for queries, capture and client messages (Qt's stays Qt's); opened
    // at first use, so a second start looks for the running copy without starting Qt.
    Display* Dpy();
    DisplayConnection display_;
    bool displayTried_ = false;
    std::unique_ptr<WindowManager> windowManager_;
    int dpi_ = 96;  // what the X desktop announces (Xft.dpi, else 96): every monitor and window
    // Declared after the connection, so they go first (the picture detaches while it lives).
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<SnapshotWindow> snapshot_;
    std::unique_ptr<CoordWindow> coord_;
    std::unique_ptr<GlobalInput> input_;
    std::unique_ptr<QTimer> startTimer_;
};

}  // namespace lumivex::x11
