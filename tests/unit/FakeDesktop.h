// A desktop that records what the core asks of it, in order, and answers from plain fields.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Desktop.h"
#include "Picture.h"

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
    MutexResult mutexResult{reinterpret_cast<Handle>(0x11), 0};
    std::map<std::string, Handle> windows;  // title -> handle found by FindTopLevelWindow
    std::string exePath = "/opt/lumivex/lumivex";
    std::string settingsDir;  // empty: the executable's folder
    Rect virtualScreen{0, 0, 960, 480};
    struct Monitor {
        Handle handle;
        Rect bounds;
        int dpi = 96;
    };
    std::vector<Monitor> monitors;
    Handle nearestMonitor = nullptr;
    Point cursor{0, 0};
    Point mainPos{0, 0};
    bool refuseKeyboardHook = false;
    bool refuseMouseHook = false;
    int charWidth = 6;  // Lpos width = characters * charWidth at 96 dpi, scaled with the overlay's DPI
    Handle shellOpenResult = reinterpret_cast<Handle>(0x77);
    HelpKind helpKind = HelpKind::Compiled;
    bool noDisplay = false;  // InitializeApplication fails: the window system is out of reach
    bool captureFails = false;
    // Run inside RunMessageLoop / the dialogs, to play the user's part.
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
    Rect coordGeometry;
    layout::CoordMetrics coordMetrics{};  // what the overlay was last laid out for
    std::string coordPosText, coordSizeText;
    int hooksInstalled = 0;
    HookProc keyboardProc = nullptr;
    HookProc mouseProc = nullptr;
    std::vector<std::string> errors;

    // The snapshot's picture, with the screen it captures from (both virtualScreen-sized).
    std::vector<uint32_t> pictureData, screenData;
    PixelBuffer Picture();

    // Input as the system would deliver it.
    intptr_t Key(uintptr_t message, uint32_t vk, int nCode = HC_ACTION_);
    intptr_t Mouse(uintptr_t message, Point pt, int nCode = HC_ACTION_);
    static constexpr intptr_t kNextHookResult = 4242;

    // Desktop.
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
    void Log(std::string line);
    int TextWidth(const std::string& text) const;
    int pictureWidth_ = 0, pictureHeight_ = 0;
};

std::string Str(const Rect& r);

// Resets every unit-level reference so each test starts from a fresh program.
void ResetProgramState();

}  // namespace lumivex::test
