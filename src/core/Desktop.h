// What the program needs of a desktop. The core decides; a desktop (Win32, Qt + X11, or the
// recording fake of the unit tests) carries out these operations and turns its own events into
// calls of the core (MainForm's handlers, the hook procedures, TDesktopForm's mouse handlers).
//
// Every call comes on the GUI thread. Handles are opaque; null means "none".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IniFile.h"
#include "Layout.h"
#include "Types.h"

namespace lumivex {

class TSettingForm;
class TVersionForm;

// Message numbers and codes of the low-level hooks, as Windows defines them. The Linux desktop
// reports its input in the same terms.
inline constexpr uintptr_t WM_KEYDOWN_ = 0x100;
inline constexpr uintptr_t WM_KEYUP_ = 0x101;
inline constexpr uintptr_t WM_SYSKEYDOWN_ = 0x104;
inline constexpr uintptr_t WM_SYSKEYUP_ = 0x105;
inline constexpr uintptr_t WM_MOUSEMOVE_ = 0x200;
inline constexpr uintptr_t WM_LBUTTONDOWN_ = 0x201;
inline constexpr uintptr_t WM_LBUTTONUP_ = 0x202;
inline constexpr uintptr_t WM_RBUTTONDOWN_ = 0x204;
inline constexpr uintptr_t WM_RBUTTONUP_ = 0x205;
inline constexpr uintptr_t WM_MBUTTONDOWN_ = 0x207;
inline constexpr uintptr_t WM_MBUTTONUP_ = 0x208;
inline constexpr uintptr_t WM_MOUSEWHEEL_ = 0x20A;
inline constexpr uint32_t VK_ESCAPE_ = 0x1B;
inline constexpr int HC_ACTION_ = 0;

// The same layout as KBDLLHOOKSTRUCT and MSLLHOOKSTRUCT, so the Windows desktop hands the
// system's lParam through unchanged and other desktops pass the address of one of these.
struct KeyHookEvent {
    uint32_t vkCode;
    uint32_t scanCode;
    uint32_t flags;
    uint32_t time;
    uintptr_t dwExtraInfo;
};
struct MouseHookEvent {
    Point pt;
    uint32_t mouseData;
    uint32_t flags;
    uint32_t time;
    uintptr_t dwExtraInfo;
};

using HookProc = intptr_t (*)(int nCode, uintptr_t wParam, intptr_t lParam);
enum class HookKind { Keyboard, Mouse };

// Called once per monitor with its full bounds and its DPI (pixels per inch, 96 unscaled);
// returns true to go on.
using MonitorEnumCallback = bool (*)(Handle monitor, const Rect& bounds, int dpi);

// Mouse buttons and shift state of the snapshot window's mouse events (VCL terms).
enum class MouseButton { Left, Right, Middle };
struct ShiftState {
    bool Left = false;  // ssLeft: the left button is held
    bool Right = false;
    bool Middle = false;
};

// Who holds the keyboard focus: nobody, the program's snapshot window, or another window (of this
// program or any other).
enum class FocusHolder { Nobody, Snapshot, Other };

// The manual as a desktop opens it: the compiled help file (Windows' viewer), or its HTML pages
// (a Linux desktop has no viewer for compiled help).
enum class HelpKind { Compiled, Pages };

// Index values of SystemMetric.
inline constexpr int SM_XVIRTUALSCREEN_ = 76;
inline constexpr int SM_YVIRTUALSCREEN_ = 77;
inline constexpr int SM_CXVIRTUALSCREEN_ = 78;
inline constexpr int SM_CYVIRTUALSCREEN_ = 79;

// Result of CreateInstanceMutex. lastError is 0 only when this process now owns the name.
struct MutexResult {
    Handle handle = nullptr;
    uint32_t lastError = 0;
};
inline constexpr uint32_t ERROR_ALREADY_EXISTS_ = 183;

class Desktop {
public:
    virtual ~Desktop() = default;

    // --- Process, single instance, errors -------------------------------------------------
    // Creates (owned by this thread) or opens the named system-wide lock for this user's session
    // and reports the error at once: ERROR_ALREADY_EXISTS when a running copy holds it, or the
    // code of a failed creation.
    virtual MutexResult CreateInstanceMutex(const std::string& name) = 0;
    virtual void ReleaseInstanceMutex(Handle mutex) = 0;
    virtual void CloseInstanceMutex(Handle mutex) = 0;
    // Top-level window by class (null: any class) and exact title; null if there is none.
    virtual Handle FindTopLevelWindow(const char* className, const std::string& title) = 0;
    // Asks for the window to be the foreground window. Nothing else: a hidden window stays
    // hidden and a minimised one is not restored.
    virtual void SetForegroundWindow(Handle window) = 0;
    // Initialises the application object: main window owns the taskbar button, title set. False
    // when the window system cannot be reached at all (no display): the desktop has then told the
    // user why on its standard error stream, as no error box can be shown.
    virtual bool InitializeApplication(const std::string& title) = 0;
    // Runs the message loop: first shows the main window as the program was started, returns when
    // the main window has been closed. Exceptions thrown by handlers are shown (ShowError) and the
    // loop goes on; desktops route every event through Guarded() for that.
    virtual void RunMessageLoop() = 0;
    // The standard error box: title ApplicationTitle, stop icon, OK; modal, returns when closed.
    virtual void ShowError(const std::string& message) = 0;
    // Full path of the running executable.
    virtual std::string ExecutablePath() = 0;
    // Folder, with its trailing separator, that holds the settings file.
    virtual std::string SettingsDirectory(const std::string& exeDir) = 0;
    // The settings file at path, value by value as text; one call reads all, one call writes all.
    // Read fills each value's text (empty when the file, the section or the key is missing) and
    // returns false when the file is there but could not be read: the core never overwrites such
    // a file. It never throws.
    virtual bool ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) = 0;
    // Writes the texts in order, making the file, a section or a key as needed and keeping every
    // other line; throws IniFileError (IniWriteErrorMessage(path)) at the first that fails.
    virtual void WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) = 0;

    // --- Screen -----------------------------------------------------------------------------
    // Every screen value (virtual screen, monitors, cursor, hook points, window places, the
    // capture) is in physical pixels, whatever the monitors' DPI.
    // GetSystemMetrics for the SM_*VIRTUALSCREEN indices; 0 on failure.
    virtual int SystemMetric(int index) = 0;
    // Calls back synchronously for every monitor that intersects clip, with its full bounds and DPI.
    virtual void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) = 0;
    // The monitor holding the point, else the nearest one.
    virtual Handle MonitorFromPoint(Point pt) = 0;
    // Cursor hot spot in screen coordinates; (0, 0) if the query fails.
    virtual Point CursorPos() = 0;

    // --- Main window ------------------------------------------------------------------------
    // Builds the main window from its layout, hidden; its events call MainForm's handlers. The
    // main window and the dialogs lay themselves out at the DPI of their monitor with
    // layout::Scale, and again when that DPI changes.
    virtual void CreateMainWindow() = 0;
    // Shows the main window without activating it, or hides it.
    virtual void SetMainVisible(bool visible) = 0;
    // Gives the shown main window the foreground and the keyboard focus (its start button).
    virtual void ActivateMainWindow() = 0;
    // Outer top-left corner in screen coordinates; when minimised, where it would be restored.
    virtual Point MainWindowPos() = 0;
    virtual void SetMainWindowPos(Point pos) = 0;
    // Closes the main window exactly as its close box does (FormClose runs, the loop ends).
    virtual void CloseMainWindow() = 0;
    // The one-shot start delay: enabling (re)starts the interval; the tick calls
    // MainForm->TMmainTimer().
    virtual void SetStartTimer(bool enabled, int intervalMs) = 0;

    // --- Global input -----------------------------------------------------------------------
    // Installs a global low-level hook whose events go to proc; null when the system refuses.
    virtual Handle SetHook(HookKind kind, HookProc proc) = 0;
    virtual void Unhook(Handle hook) = 0;
    // Passes an event on; the hook procedure returns this result.
    virtual intptr_t CallNextHook(Handle hook, int nCode, uintptr_t wParam, intptr_t lParam) = 0;

    // --- Coordinate overlay (borderless, stays on top, never takes the focus) ----------------
    // Its geometry is the core's alone: a DPI change the system announces does not move or size it.
    // Creates the window hidden, laid out for `metrics` (font, line height, label box) with the
    // design texts ("1000, 1000" and "0, 0"); returns the width of the design position text in
    // the font actually used.
    virtual int CreateCoordWindow(const layout::CoordMetrics& metrics) = 0;
    // Lays the overlay out for another DPI: font, lines and labels of `metrics`; both texts are
    // measured anew. Returns the width of the current position text in the new font.
    virtual int SetCoordDpi(const layout::CoordMetrics& metrics) = 0;
    virtual void DestroyCoordWindow() = 0;
    virtual void SetCoordGeometry(const Rect& bounds) = 0;
    // Sets the position line (Lpos) and returns its width in the font actually used.
    virtual int SetCoordPosText(const std::string& text) = 0;
    virtual void SetCoordSizeText(const std::string& text) = 0;
    virtual void ShowCoordWindow() = 0;
    virtual void HideCoordWindow() = 0;
    // Holds the mouse on the overlay: every mouse event goes to it until the hold is let go.
    virtual void SetCoordMouseHold(bool hold) = 0;

    // --- Snapshot window (borderless, ordinary z-order) -------------------------------------
    // Creates the window hidden, and its picture of the given size (made once, reused by every
    // capture). Returns the picture's size as read back.
    virtual Point CreateDesktopWindow(int width, int height) = 0;
    virtual void DestroyDesktopWindow() = 0;  // frees the picture too
    virtual void SetDesktopGeometry(const Rect& bounds) = 0;
    // Copies the screen rectangle source into the picture 1:1; false if it failed (the picture
    // then holds what it held).
    virtual bool CaptureScreen(const Rect& source) = 0;
    // Makes the window visible and the active one, with the keyboard focus (keys typed while
    // tracking reach no window beneath the picture); it paints the picture 1:1 and never erases
    // its background.
    virtual void ShowDesktopWindow() = 0;
    virtual void HideDesktopWindow() = 0;
    virtual void InvalidateDesktop() = 0;
    virtual void InvalidateDesktopRect(const Rect& client) = 0;
    // The dotted focus rectangle inverted into the picture (drawing it twice restores it).
    virtual void DrawFocusRect(const Rect& client) = 0;

    // Which window has the keyboard focus now.
    virtual FocusHolder FocusedWindow() = 0;

    // --- Dialogs (modal, centred on the main window, a new window each time) ------------------
    virtual void RunSettingDialog(TSettingForm& dialog) = 0;
    virtual void RunVersionDialog(TVersionForm& dialog) = 0;

    // --- Help viewer ------------------------------------------------------------------------
    // The form of the manual this desktop's viewer reads.
    virtual HelpKind HelpDocument() = 0;
    // Opens a document with the desktop's viewer; the viewer process, or null if none started.
    virtual Handle ShellOpen(const std::string& path) = 0;
    // Gives back a process handle that ShellOpen returned.
    virtual void CloseProcessHandle(Handle process) = 0;
    // Asks a top-level window to close; does not wait.
    virtual void PostCloseRequest(Handle window) = 0;
};

}  // namespace lumivex
