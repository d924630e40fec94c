// A desktop that records what the core asks of it, in order, and answers from plain fields.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/Events.h"
#include "core/Picture.h"

namespace lumivex::test {

class FakeDesktop : public Desktop {
public:
    FakeDesktop();
    ~FakeDesktop() override;

    // Everything asked, one line each ("ShowCoordWindow", "SetCoordGeometry 10 20 78 37", ...).
    std::vector<std::string> log;
    // Calls whose name starts with one of these are not logged (noise for a given test).
    std::vector<std::string> quiet;
    void Clear() { log.clear(); }
    size_t Count(const std::string& prefix) const;
    bool Has(const std::string& line) const;

    // Answers.
    InstanceLock instanceLock{LockHandle{0x11}, LockState::Owned};
    std::map<std::string, WindowHandle> windows;  // title -> handle found by FindTopLevelWindow
    std::string exePath = "/opt/lumivex/lumivex";
    const char* pathSeparators = "/";
    std::string settingsDir;  // empty: the executable's folder
    Rect virtualScreen{0, 0, 960, 480};
    struct Monitor {
        MonitorHandle handle;
        Rect bounds;
        int dpi = 96;
    };
    std::vector<Monitor> monitors;
    MonitorHandle nearestMonitor;
    Point cursor{0, 0};
    Point mainPos{0, 0};
    bool refuseKeyboardHook = false;
    bool refuseMouseHook = false;
    int charWidth = 6;  // Lpos width = characters * charWidth at 96 dpi, scaled with the overlay's DPI
    std::string helpDocument = "Lumivex.chm";
    // The help viewer window open now (FindHelpViewer's answer): a successful OpenHelpViewer opens
    // openedViewer; a test closes it by setting this back to null.
    WindowHandle helpViewer;
    WindowHandle openedViewer{0x99};
    bool helpOpens = true;  // whether OpenHelpViewer opens one
    ProcessHandle openedProcess{0x77};  // OpenHelpViewer's answer when it does
    bool noDisplay = false;  // InitializeApplication fails: the window system is out of reach
    bool captureFails = false;  // the copy fails: the picture keeps what it held (still Done)
    CaptureResult captureResult;  // what CaptureScreen answers
    std::optional<CaptureProblem> captureUnavailable;
    bool desktopWindowFails = false;  // CreateDesktopWindow throws, as a refused window does
    bool handOverTaken = true;  // HandOverStart's answer: the running copy took the start
    int startRequestsPosted = 0;  // delivered by RunMessageLoop after it shows the main window
    // Run inside RunMessageLoop / the dialogs / the error box, to play the user's part.
    std::function<void()> onError;
    std::function<void()> onMessageLoop;
    std::function<void(TSettingForm&)> onSettingDialog;
    std::function<void(TVersionForm&)> onVersionDialog;

    // State as the windows would show it.
    bool mainVisible = false;
    bool coordVisible = false;
    bool desktopVisible = false;
    bool timerEnabled = false;
    // The keyboard focus: showing the snapshot takes it, hiding it lets it go.
    FocusHolder focused = FocusHolder::Nobody;
    bool coordHoldsMouse = false;
    std::string lineBreak = "\n";  // what LineBreak answers
    std::string clipboard;          // the last text set, empty if none
    Rect coordGeometry;
    layout::CoordMetrics coordMetrics{};  // what the overlay was last laid out for
    std::string coordPosText, coordSizeText;
    int hooksInstalled = 0;
    int eventsHandled = 0;  // EventHandled calls
    std::vector<std::string> errors;

    // The snapshot's picture, with the screen it captures from (both virtualScreen-sized).
    std::vector<uint32_t> pictureData, screenData;
    PixelBuffer Picture();

    // Global input as the hooks report it, through the one entry of desktop events.
    void Key(lumivex::Key key, bool pressed = true, bool systemKey = false);
    // A key pressed with modifiers held.
    void Press(lumivex::Key key, bool ctrl, bool shift);
    void Mouse(MouseAction action, Point pt, MouseButton button = MouseButton::NoButton);

    // Desktop.
    InstanceLock AcquireInstanceLock(const std::string& name) override;
    void ReleaseInstanceLock(LockHandle lock) override;
    void CloseInstanceLock(LockHandle lock) override;
    WindowHandle FindTopLevelWindow(const char* className, const std::string& title) override;
    void SetForegroundWindow(WindowHandle window) override;
    bool InitializeApplication(const std::string& title) override;
    void RunMessageLoop() override;
    bool HandOverStart() override;
    void PostStartRequest() override;
    void EventHandled() override { ++eventsHandled; }
    void ShowError(const std::string& message) override;
    std::string ExecutablePath() override;
    const char* PathSeparators() override;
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
    std::optional<CaptureProblem> CaptureUnavailable() override;
    CaptureResult CaptureScreen(const Rect& source) override;
    void ShowDesktopWindow() override;
    void HideDesktopWindow() override;
    void InvalidateDesktop() override;
    void InvalidateDesktopRect(const Rect& client) override;
    void DrawFocusRect(const Rect& client) override;
    FocusHolder FocusedWindow() override;
    const char* LineBreak() override { return lineBreak.c_str(); }
    void SetClipboardText(const std::string& text) override;
    void MoveCursorTo(Point pt) override;
    void RunSettingDialog(TSettingForm& dialog) override;
    void RunVersionDialog(TVersionForm& dialog) override;
    std::string HelpDocument() override;
    WindowHandle FindHelpViewer() override;
    ProcessHandle OpenHelpViewer(const std::string& path) override;
    void CloseHelpViewer(WindowHandle viewer) override;

private:
    void Log(std::string line);
    int TextWidth(const std::string& text) const;
    int pictureWidth_ = 0, pictureHeight_ = 0;
};

std::string Str(const Rect& r);

// Resets every unit-level reference so each test starts from a fresh program.
void ResetProgramState();

}  // namespace lumivex::test
