// What the program needs of a desktop, in the program's own terms. The core decides; a desktop
// (Win32, Qt + X11, a Wayland one, or the recording fake of the unit tests) carries out these
// operations, and reports what happens to it (a click, a key, a tick, a mouse event on one of its
// windows) through the one entry of Events.h, which finds the form concerned and guards the call.
//
// Every call comes on the GUI thread. Handles are typed values (Types.h); null means "none".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Capture.h"
#include "core/IniValue.h"
#include "core/Layout.h"
#include "core/Types.h"

namespace lumivex {

class TSettingForm;
class TVersionForm;

// The global input the program watches while it tracks: every key and every mouse event of the
// whole desktop, whatever window has the focus or the pointer. Never consumed.
enum class HookKind { Keyboard, Mouse };

// Called once per monitor with its full bounds and its DPI (pixels per inch, 96 unscaled);
// returns true to go on.
using MonitorEnumCallback = bool (*)(MonitorHandle monitor, const Rect& bounds, int dpi);

// Who holds the keyboard focus: nobody, the program's snapshot window, or another window (of this
// program or any other).
enum class FocusHolder { Nobody, Snapshot, Other };

// The single-instance lock as this start found it.
enum class LockState {
    Owned,          // this process holds it now
    HeldElsewhere,  // a running copy holds it
    Failed,         // it could not be made (counts as a running copy)
};
struct InstanceLock {
    LockHandle lock;  // to give back, whatever the state; null when there is nothing to give back
    LockState state = LockState::Failed;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // --- Process, single instance, errors -------------------------------------------------
    // Takes (or finds taken) the named lock that is one per user session and system.
    virtual InstanceLock AcquireInstanceLock(const std::string& name) = 0;
    // Gives up ownership of an owned lock; Close lets go of the handle itself.
    virtual void ReleaseInstanceLock(LockHandle lock) = 0;
    virtual void CloseInstanceLock(LockHandle lock) = 0;
    // Top-level window by class (null: any class) and exact title; null if there is none.
    virtual WindowHandle FindTopLevelWindow(const char* className, const std::string& title) = 0;
    // Asks for the window to be the foreground window. Nothing else: a hidden window stays
    // hidden and a minimised one is not restored.
    virtual void SetForegroundWindow(WindowHandle window) = 0;
    // A start for the running copy (the lock's holder, reached this desktop's own way: only a
    // process of the same user and session can): asks it to start tracking and waits briefly for
    // its answer. True when it took the start; false when it was busy or could not be reached.
    // Nothing is shown and nothing is brought forward.
    virtual bool HandOverStart() = 0;
    // Delivers a StartRequestEvent from the message loop, after the loop has shown the main window.
    virtual void PostStartRequest() = 0;
    // Initialises the application object: main window owns the taskbar button, title set. False
    // when the window system cannot be reached at all (no display): the desktop has then told the
    // user why on its standard error stream, as no error box can be shown.
    virtual bool InitializeApplication(const std::string& title) = 0;
    // Runs the message loop: first shows the main window as the program was started, returns when
    // the main window has been closed. Events go to the core through Deliver (Events.h).
    virtual void RunMessageLoop() = 0;
    // Called by Deliver after each event the core handled: a desktop that gathers what a handler
    // asked (the overlay's texts and place) applies it here, in one step.
    virtual void EventHandled() {}
    // The standard error box: title ApplicationTitle, stop icon, OK; modal, returns when closed.
    virtual void ShowError(const std::string& message) = 0;
    // Full path of the running executable.
    virtual std::string ExecutablePath() = 0;
    // The characters that end a folder's name in such a path: "\\/:" on Windows (a drive's colon
    // too), "/" on Linux.
    virtual const char* PathSeparators() = 0;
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
    // The rectangle that holds every monitor; empty if it cannot be read.
    virtual Rect VirtualScreen() = 0;
    // Calls back synchronously for every monitor that intersects clip, with its full bounds and DPI.
    virtual void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) = 0;
    // The monitor holding the point, else the nearest one.
    virtual MonitorHandle MonitorFromPoint(Point pt) = 0;
    // Cursor hot spot in screen coordinates; (0, 0) if the query fails.
    virtual Point CursorPos() = 0;

    // --- Main window ------------------------------------------------------------------------
    // Builds the main window from its layout, hidden. The main window and the dialogs lay
    // themselves out at the DPI of their monitor with layout::Scale, and again when it changes.
    virtual void CreateMainWindow() = 0;
    // Shows the main window without activating it, or hides it.
    virtual void SetMainVisible(bool visible) = 0;
    // Gives the shown main window the foreground and the keyboard focus (its start button).
    virtual void ActivateMainWindow() = 0;
    // Outer top-left corner in screen coordinates; when minimised, where it would be restored.
    virtual Point MainWindowPos() = 0;
    virtual void SetMainWindowPos(Point pos) = 0;
    // Closes the main window exactly as its close box does (its Close event, then the loop ends).
    virtual void CloseMainWindow() = 0;
    // The one-shot start delay: enabling (re)starts the interval; the tick is a StartTimer event.
    virtual void SetStartTimer(bool enabled, int intervalMs) = 0;
    // Which window has the keyboard focus now.
    virtual FocusHolder FocusedWindow() = 0;

    // --- Clipboard and cursor ----------------------------------------------------------------
    // The line break of this desktop's text: "\r\n" on Windows, "\n" on Linux.
    virtual const char* LineBreak() = 0;
    // Puts the UTF-8 text on the desktop's clipboard as plain text. It stays there for as long as
    // the program runs, until another program replaces it; nothing is shown.
    virtual void SetClipboardText(const std::string& text) = 0;
    // Moves the cursor to the screen point (physical pixels, inside the virtual screen). The move
    // reaches the program as any other move does: the global input reports it, and a window under
    // the cursor (or holding the mouse) gets its mouse move with the buttons still held. A desktop
    // that offers no way of moving the cursor does nothing.
    virtual void MoveCursorTo(Point pt) = 0;

    // --- Global input -----------------------------------------------------------------------
    // Starts watching the global input of one kind: each event becomes a KeyEvent or MouseEvent
    // delivered to the core, and goes on to where it was going. Null when the system refuses.
    virtual HookHandle SetHook(HookKind kind) = 0;
    virtual void Unhook(HookHandle hook) = 0;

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
    // Why this desktop cannot capture and cover the screen at all, asked before tracking starts
    // (nothing is hidden or hooked then); nullopt when it can, or may.
    virtual std::optional<CaptureProblem> CaptureUnavailable() { return std::nullopt; }
    // Copies the screen rectangle source into the picture 1:1. Done: the window can be shown (a
    // desktop that checks nothing says Done whatever the copy did; the picture then holds what it
    // held). Pending: the answer comes later as a CaptureEvent, and the window is shown only then.
    // Refused: nothing can be shown, for the reason given.
    virtual CaptureResult CaptureScreen(const Rect& source) = 0;
    // Makes the window visible and the active one, with the keyboard focus (keys typed while
    // tracking reach no window beneath the picture); it paints the picture 1:1 and never erases
    // its background.
    virtual void ShowDesktopWindow() = 0;
    virtual void HideDesktopWindow() = 0;
    virtual void InvalidateDesktop() = 0;
    virtual void InvalidateDesktopRect(const Rect& client) = 0;
    // The dotted focus rectangle inverted into the picture (drawing it twice restores it).
    virtual void DrawFocusRect(const Rect& client) = 0;

    // --- Dialogs (modal, centred on the main window, a new window each time) ------------------
    // Returns when the dialog has ended; its buttons are events for the form.
    virtual void RunSettingDialog(TSettingForm& dialog) = 0;
    virtual void RunVersionDialog(TVersionForm& dialog) = 0;

    // --- Help viewer ------------------------------------------------------------------------
    // The manual's viewer is a top-level window titled HelpWindowTitle. Windows: the system's HTML
    // Help viewer, a program of its own that the shell starts for the compiled help file. Linux: a
    // window of this program, the contents on the left and the page on the right.

    // The manual this desktop's viewer opens, relative to the executable's folder: the compiled
    // help file beside the program (HelpFileName, the system's viewer on Windows), or the contents
    // file of its HTML pages where the Linux installation puts them (the program's own viewer).
    virtual std::string HelpDocument() = 0;
    // The viewer window open now (also when minimised, hidden behind others or not yet mapped);
    // null when none is. Where the viewer is another program, any top-level window with its title
    // counts, whoever opened it.
    virtual WindowHandle FindHelpViewer() = 0;
    // Opens the viewer on the manual at path (absolute), neither waiting for it nor raising an
    // existing one. Returns a handle of what was opened (the viewer's process; the desktop's own
    // viewer where it has one), which stays valid until the next launch or the end; null when
    // nothing could be opened (the shell's own dialog may have told the user). The program's own
    // viewer opens also on a manual it cannot read, and says so in its window.
    virtual ProcessHandle OpenHelpViewer(const std::string& path) = 0;
    // Asks the viewer window to close, as its close box would; does not wait.
    virtual void CloseHelpViewer(WindowHandle viewer) = 0;
};

}  // namespace lumivex
