// The Windows desktop: carries out what the core asks with raw Win32 and turns window messages,
// hook records and timer ticks into the core's events (Deliver). One file per window implements its
// part of this class (MainUnit, CoordUnit, DesktopUnit, SettingDlg, VersionDlg); Win32Desktop.cpp
// holds the process, screen, input and help operations.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Desktop.h"
#include "core/Events.h"
#include "core/Layout.h"
#include "win32/Handles.h"

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4  // Windows 10 1703; older headers lack it
#endif

namespace lumivex::win32 {

// The program's own message to its main window: MoveCursorTo moved the cursor.
inline constexpr UINT WM_CURSORMOVED = WM_APP + 1;

// UTF-8 (the core's texts) to UTF-16 (the W functions) and back.
std::wstring Wide(const std::string& utf8);

// Registers a window class of this program once; later calls find it registered. A null brush
// leaves the background to the window itself.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background);
HBRUSH ButtonFaceBrush();

// The state a window was created with (CreateWindowExW's last argument), kept in its user data
// from WM_NCCREATE on; null before. Every window procedure of this program finds its object so.
template <class T>
T* WindowState(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}
std::string Utf8(const std::wstring& wide);

// DPI (Dpi.cpp). The process is per-monitor aware, so every coordinate is physical and each
// window lays itself out at its monitor's DPI with layout::Scale.
// Asks for per-monitor (v2) awareness where the manifest did not get it; a refusal is not an error.
void EnablePerMonitorDpiAwareness();
int SystemDpi();  // LOGPIXELSY of the screen
int DpiOfMonitor(HMONITOR monitor);
int DpiOfWindow(HWND window);  // null: the primary monitor's
int DpiOfRect(const RECT& r);  // of the monitor that holds most of r
// Outer size of a window with the given client size, with the frame it has at `dpi`.
SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// For WM_NCCREATE: a frame that follows the DPI also under the first per-monitor awareness.
void EnableNonClientScaling(HWND window);

// The UI font, Tahoma with the given character height in pixels.
HFONT CreateUiFont(int pixelHeight);

// A child control of `parent` with the given font (none: the system font); pixels as given;
// `state` goes to its procedure as to any window's (WindowState).
HWND CreateControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
                   int left, int top, int width, int height, int id, HFONT font, DWORD exStyle = 0,
                   void* state = nullptr);

// Width in pixels of a text drawn in a font.
int TextWidth(HFONT font, const std::wstring& text);

// A mouse message of one of the program's windows (a move, a button going down or up) as the
// core's mouse event at the client point.
MouseEvent WindowMouseEvent(UINT msg, LPARAM lParam);

// A window laid out from its 96-dpi design at the DPI of its monitor: its client size, its child
// controls and the UI font of that DPI. A DPI change (the window moved to another monitor, or the
// user changed the scale) takes the system's suggested rectangle and lays everything out again.
class ScaledWindow {
public:
    enum class Sizing {
        Scaled,    // the design box scaled
        FitText,   // place and height scaled, as wide as its text in the font
        Unscaled,  // place scaled, the design size as it is (the version picture)
    };

    ScaledWindow(int dpi, int clientWidth, int clientHeight, DWORD style, DWORD exStyle);
    ~ScaledWindow();
    ScaledWindow(const ScaledWindow&) = delete;
    ScaledWindow& operator=(const ScaledWindow&) = delete;

    HWND hwnd = nullptr;
    // After every new layout, for what the window lays out itself (spinners, icons).
    std::function<void()> afterRescale;

    int Dpi() const { return dpi_; }
    HFONT Font() const { return font_.get(); }
    int Scale(int designPixels) const { return layout::Scale(designPixels, dpi_); }
    DWORD Style() const { return style_; }
    DWORD ExStyle() const { return exStyle_; }
    // Outer size of the window at its DPI (or at another one).
    SIZE OuterSize() const { return OuterSizeAt(dpi_); }
    SIZE OuterSizeAt(int dpi) const;

    // A child control at its design box, in the layout's font (Unscaled: without a font).
    HWND Add(HWND parent, const wchar_t* className, const std::string& text, DWORD style, const layout::Box& box,
             int id, Sizing sizing = Sizing::Scaled, DWORD exStyle = 0);
    // WM_GETDPISCALEDSIZE and WM_DPICHANGED; true when the message was one of them.
    bool OnDpiMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Lays the window out at a DPI: new font, every control placed again, then afterRescale.
    void SetDpi(int dpi);

private:
    struct Item {
        HWND hwnd;
        layout::Box box;
        Sizing sizing;
    };
    void Place(const Item& item) const;

    int dpi_;
    int clientWidth_, clientHeight_;
    DWORD style_, exStyle_;
    GdiObject<HFONT> font_;
    std::vector<Item> items_;
};

// Runs the modal loop of `dialog` (already created hidden) owned by `owner`: the owner takes no
// input until `done` is set; a WM_QUIT that arrives meanwhile is passed on to the outer loop.
void RunModal(HWND dialog, HWND owner, const bool& done);

class Win32Desktop;

// A modal dialog: its window and layout, made on its owner's monitor at that monitor's DPI; its
// buttons are events for the core.
struct DialogWindow {
    DialogWindow(Win32Desktop& desktop, HWND owner, int clientWidth, int clientHeight);
    Win32Desktop& desktop;
    HWND owner;
    ScaledWindow window;
    bool done = false;
};

// Makes the dialog's window, hidden: its class registered once, the dialog border with the close
// box, `state` (which starts with its DialogWindow) handed to its procedure (WindowState), centred
// on the owner and kept on the owner's work area. Throws if the system refuses it.
void CreateDialogWindow(HINSTANCE instance, DialogWindow& dialog, const wchar_t* className, WNDPROC proc,
                        const std::string& caption, void* state);
// The frame's part of a dialog's messages (DPI changes); true when handled.
bool OnDialogFrameMessage(DialogWindow& dialog, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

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
    bool InitializeApplication(const std::string& title) override;
    void RunMessageLoop() override;
    void EventHandled() override { FlushCoordWindow(); }
    void ShowError(const std::string& message) override;
    std::string ExecutablePath() override;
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
    HelpKind HelpDocument() override;
    WindowHandle FindHelpViewer() override;
    bool OpenHelpViewer(const std::string& path) override;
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
    MemoryDC pictureDC_;
    GdiObject<HBITMAP> picture_;
    std::unique_ptr<Selection> pictureSelection_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
};

}  // namespace lumivex::win32
