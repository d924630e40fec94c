// The Linux desktop: carries out on X and Qt what the core asks, and turns X and Qt events into
// calls of the core. It holds no rules of its own.
#pragma once

#include <QApplication>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "core/Desktop.h"

typedef struct _XDisplay Display;

namespace lumivex::x11 {

class MainWindow;
class CoordWindow;
class SnapshotWindow;
class GlobalInput;

class X11Desktop final : public Desktop {
public:
    // Touches neither Qt nor the X server: InitializeApplication connects.
    explicit X11Desktop(const char* programName);
    ~X11Desktop() override;

    MutexResult CreateInstanceMutex(const std::string& name) override;
    void ReleaseInstanceMutex(Handle mutex) override;
    void CloseInstanceMutex(Handle mutex) override;
    Handle FindTopLevelWindow(const char* className, const std::string& title) override;
    void SetForegroundWindow(Handle window) override;
    bool InitializeApplication(const std::string& title) override;
    void RunMessageLoop() override;
    void ShowError(const std::string& message) override;
    std::string ExecutablePath() override;
    std::string SettingsDirectory(const std::string& exeDir) override;
    bool ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) override;
    void WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) override;

    int SystemMetric(int index) override;
    void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) override;
    Handle MonitorFromPoint(Point pt) override;
    Point CursorPos() override;

    void CreateMainWindow() override;
    void SetMainVisible(bool visible) override;
    void ActivateMainWindow() override;
    Point MainWindowPos() override;
    void SetMainWindowPos(Point pos) override;
    void CloseMainWindow() override;
    void SetStartTimer(bool enabled, int intervalMs) override;

    Handle SetHook(HookKind kind, HookProc proc) override;
    void Unhook(Handle hook) override;
    intptr_t CallNextHook(Handle hook, int nCode, uintptr_t wParam, intptr_t lParam) override;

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
    Handle ShellOpen(const std::string& path) override;
    void CloseProcessHandle(Handle process) override;
    void PostCloseRequest(Handle window) override;

private:
    struct Monitor {
        Rect bounds;
    };
    std::vector<Monitor> Monitors();
    bool WindowManagerPresent();
    bool WindowManagerSupports(const char* atom);

    // A connection of our own for queries, capture and client messages (Qt's stays Qt's); opened
    // at first use, so a second start looks for the running copy without starting Qt.
    Display* Dpy();
    Display* display_ = nullptr;
    bool displayTried_ = false;
    // Qt sees only the program's name: no argument of the command line reaches it.
    int qtArgc_ = 1;
    char* qtArgv_[2];
    std::string programName_;
    std::unique_ptr<QApplication> app_;
    int dpi_ = 96;  // what the X desktop announces (Xft.dpi, else 96): every monitor and window
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<CoordWindow> coord_;
    std::unique_ptr<SnapshotWindow> snapshot_;
    std::unique_ptr<GlobalInput> input_;
    std::unique_ptr<QTimer> startTimer_;
};

}  // namespace lumivex::x11
