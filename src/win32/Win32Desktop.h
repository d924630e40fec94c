// The Windows desktop: carries out what the core asks with raw Win32 and turns window messages,
// hook records and timer ticks into the core's events (Deliver). One file per window implements its
// part of this class (MainUnit, CoordUnit, DesktopUnit, SettingDlg, VersionDlg); Win32Desktop.cpp
// holds the process, screen, input and help operations.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/Events.h"
#include "core/Layout.h"
#include "win32/Handles.h"
#include "win32/ScaledWindow.h"

namespace lumivex::win32 {

// The program's own messages to its main window: MoveCursorTo moved the cursor; SetClipboardText
// left a text to be put on the clipboard.
inline constexpr UINT WM_CURSORMOVED = WM_APP + 1;
inline constexpr UINT WM_COPYPENDING = WM_APP + 2;

// The start request another start (Lumivex.exe /start) sends the running main window: a message
// registered by name (text::StartRequestMessageName), with wParam and lParam 0 and nothing else;
// the running copy answers StartTaken when tracking started. The message's number, 0 if the system
// could not register it.
UINT StartRequestMessage();
inline constexpr LRESULT StartTaken = 0x4C56;

class Win32Desktop final : public Desktop {
public:
    explicit Win32Desktop(HINSTANCE instance);
    ~Win32Desktop() override;

    HINSTANCE AppInstance() const { return instance_; }
    HWND MainWindow() const { return main_; }

    // Hands an event to the core (the one entry of desktop events).
    void Deliver(const DesktopEvent& event) { lumivex::Deliver(*this, event); }

    // The overlay's texts, place, size and show collected during one event are applied together
    // after it: one window move per mouse move, and a newly shown overlay appears where it is placed.
    void FlushCoordWindow();

    // Process, single instance, errors.
    InstanceLock AcquireInstanceLock(const std::string& name) override;
    void ReleaseInstanceLock(LockHandle lock) override;
    void CloseInstanceLock(LockHandle lock) override;
    WindowHandle FindTopLevelWindow(const char* className, const std::string& title) override;
    void SetForegroundWindow(WindowHandle window) override;
    // The running main window found as for a second start (class and caption), sent the start
    // request; the answer waited for at most a few seconds.
    bool HandOverStart() override;
    void PostStartRequest() override;
    bool InitializeApplication(const std::string& title) override;
    void RunMessageLoop() override;
    void EventHandled() override { FlushCoordWindow(); }
    void ShowError(const std::string& message) override;
    std::string ExecutablePath() override;
    const char* PathSeparators() override;
    std::string SettingsDirectory(const std::string& exeDir) override;
    bool ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) override;
    void WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) override;

    // Screen.
    Rect VirtualScreen() override;
    void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) override;
    MonitorHandle MonitorFromPoint(Point pt) override;
    Point CursorPos() override;

    // Main window (MainUnit.cpp).
    void CreateMainWindow() override;
    void SetMainVisible(bool visible) override;
    void ActivateMainWindow() override;
    Point MainWindowPos() override;
    void SetMainWindowPos(Point pos) override;
    void CloseMainWindow() override;
    void SetStartTimer(bool enabled, int intervalMs) override;

    // Global input: the low-level hooks (Win32Desktop.cpp).
    HookHandle SetHook(HookKind kind) override;
    void Unhook(HookHandle hook) override;

    // Coordinate overlay (CoordUnit.cpp).
    int CreateCoordWindow(const layout::CoordMetrics& metrics) override;
    int SetCoordDpi(const layout::CoordMetrics& metrics) override;
    void DestroyCoordWindow() override;
    void SetCoordGeometry(const Rect& bounds) override;
    int SetCoordPosText(const std::string& text) override;
    void SetCoordSizeText(const std::string& text) override;
    void ShowCoordWindow() override;
    void HideCoordWindow() override;
    void SetCoordMouseHold(bool hold) override;

    // Snapshot window (DesktopUnit.cpp).
    Point CreateDesktopWindow(int width, int height) override;
    void DestroyDesktopWindow() override;
    void SetDesktopGeometry(const Rect& bounds) override;
    CaptureResult CaptureScreen(const Rect& source) override;
    void ShowDesktopWindow() override;
    void HideDesktopWindow() override;
    void InvalidateDesktop() override;
    void InvalidateDesktopRect(const Rect& client) override;
    void DrawFocusRect(const Rect& client) override;
    FocusHolder FocusedWindow() override;
    const char* LineBreak() override;
    void SetClipboardText(const std::string& text) override;
    void MoveCursorTo(Point pt) override;

    // Dialogs (SettingDlg.cpp, VersionDlg.cpp).
    void RunSettingDialog(TSettingForm& dialog) override;
    void RunVersionDialog(TVersionForm& dialog) override;

    // Help viewer.
    std::string HelpDocument() override;
    WindowHandle FindHelpViewer() override;
    ProcessHandle OpenHelpViewer(const std::string& path) override;
    void CloseHelpViewer(WindowHandle viewer) override;

private:
    // Window procedures, one per window class.
    static LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CoordWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PanelWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DesktopWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    LRESULT OnMainMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void SetMainSmallIcon();
    void ShowMainMenu(LPARAM lParam);
    void RememberRestoredPos();
    LRESULT OnDesktopMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void LayOutCoordPanels();
    void LayOutCoordLabels();
    // The overlay's font at a character height: in its labels and in the measuring DC.
    void SetCoordFont(int pixelHeight);

    HINSTANCE instance_;

    // Main window.
    HWND main_ = nullptr;
    HWND btnStart_ = nullptr;
    HWND lmsg_ = nullptr;
    OwnedMenu pmMain_;
    std::unique_ptr<ScaledWindow> mainLayout_;
    OwnedIcon mainSmallIcon_;
    // The process the last help launch started, if any.
    OwnedHandle helpProcess_;
    POINT restoredPos_{0, 0};  // outer top-left whenever the window is not minimised

    // Coordinate overlay.
    HWND coord_ = nullptr;
    HWND ppos_ = nullptr;
    HWND psize_ = nullptr;
    HWND lpos_ = nullptr;
    HWND lsize_ = nullptr;
    GdiObject<HFONT> coordFont_;
    layout::CoordMetrics coordMetrics_ = layout::CoordMetricsFor(layout::DesignDpi);
    MemoryDC measureDC_;  // holds coordFont_, so a mouse move measures without a screen DC
    std::unique_ptr<Selection> measureFont_;
    struct PendingLabel {
        std::wstring text;
        int width = 0;
        bool dirty = false;
    };
    PendingLabel lposPending_;
    PendingLabel lsizePending_;
    Rect coordBounds_;
    bool coordBoundsDirty_ = false;
    bool coordShowPending_ = false;
    GdiObject<HBRUSH> pposBrush_;
    GdiObject<HBRUSH> psizeBrush_;

    // Snapshot window and its picture (a bitmap selected into a device context of its own).
    HWND snapshot_ = nullptr;

    // The mouse hook while it is set: a cursor moved by MoveCursorTo is reported to the core
    // (WM_CURSORMOVED, posted to the main window) as the hook reports the mouse's moves.
    HookHandle mouseHook_;
    void CursorMoved();
    // The text SetClipboardText was last given, until the main window's loop puts it on the
    // clipboard (CopyPending): the clipboard may wait on another program, which the low-level
    // hook, where a copy is decided, must never do.
    std::wstring pendingCopy_;
    bool copyPending_ = false;
    void CopyPending();
    MemoryDC pictureDC_;
    GdiObject<HBITMAP> picture_;
    std::unique_ptr<Selection> pictureSelection_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
};

}  // namespace lumivex::win32
