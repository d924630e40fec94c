// What happens on a desktop, in the program's terms, and the one way it reaches the program.
//
//   system event -> desktop translation -> Deliver(event) -> the form's handler -> desktop calls
//
// A desktop turns each of its events (a window message, an X or Wayland event, a hook record, a
// timer tick) into one of these and hands it to Deliver. Deliver finds the form the event is for
// (no form: nothing happens), runs its handler so that an exception becomes the error box and the
// program goes on, then lets the desktop apply what the handler asked (Desktop::EventHandled).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/Capture.h"
#include "core/Types.h"

namespace lumivex {

class Desktop;

// --- Global input (the hooks; screen coordinates) ------------------------------------------------

// The keys the program acts on: Esc (anywhere), and typed to the snapshot while tracking, C and
// Insert (with Ctrl: copy) and the arrows (move the cursor). Every other key is Other. C is the
// key that types a c in the current layout where the desktop can tell.
enum class Key { Other, Escape, C, Insert, Left, Right, Up, Down };
struct KeyEvent {
    Key key = Key::Other;
    bool pressed = true;     // down; false: up
    bool systemKey = false;  // with Alt held (a system key to Windows)
    bool ctrl = false;       // a Ctrl key is held
    bool shift = false;      // a Shift key is held
};

enum class MouseAction { Move, Press, Release, Wheel };
// NoButton, not None: X11 defines None as a macro.
enum class MouseButton { NoButton, Left, Right, Middle };
struct MouseEvent {
    MouseAction action = MouseAction::Move;
    Point point;                             // screen coordinates (the window's client ones on a window)
    MouseButton button = MouseButton::NoButton;  // of a press or a release
};

// --- Events of the program's own windows -------------------------------------------------------

// The main window: its commands (button, popup menu), the start timer's tick, and its close (the
// close box, Alt+F4, the exit item's request).
enum class MainEvent { StartButton, MenuStart, MenuSetting, MenuHelp, MenuVersion, MenuExit, StartTimer, Close };

// Buttons held down during a mouse event (VCL's shift state).
struct ShiftState {
    bool Left = false;  // ssLeft: the left button is held
    bool Right = false;
    bool Middle = false;
};
// The mouse on the snapshot window, in client (= picture) coordinates.
struct SnapshotMouseEvent {
    MouseEvent mouse;
    ShiftState held;
};
// A button pressed or released on the overlay.
struct OverlayMouseEvent {
    MouseEvent mouse;
};

// The settings dialog ends: OK with its spinners' positions, or Cancel (also its close box).
struct SettingDialogEvent {
    bool ok = false;
    int16_t UDposx = 0;
    int16_t UDposy = 0;
};
// The version dialog's OK.
struct VersionDialogEvent {};

// --- The frozen screen -------------------------------------------------------------------------

// The answer to a capture that CaptureScreen left Pending: the picture is there (ok), or why not.
struct CaptureEvent {
    bool ok = false;
    CaptureProblem problem = CaptureProblem::Failed;  // when not ok
    std::string named;  // what the problem's text names, if anything (NoPicturesFolder: the folder)
};
// What covered the screen while tracking is gone (the compositor closed it, the connection was
// lost): nothing can end tracking by a key any more.
struct CoverLostEvent {
    CaptureProblem problem = CaptureProblem::Failed;
};

// Monitors came, went or changed since the table was read (a desktop that can follow them says
// so): the table and the virtual screen are read again at the next start.
struct ScreensChangedEvent {};

// A start asked from outside the main window: another start's hand-over (--start, /start), or
// this start's own command line. `taken`, when given, is set to whether tracking started, for the
// answer to the process that asked.
struct StartRequestEvent {
    bool* taken = nullptr;
};

using DesktopEvent = std::variant<MainEvent, KeyEvent, MouseEvent, SnapshotMouseEvent, OverlayMouseEvent,
                                  SettingDialogEvent, VersionDialogEvent, CaptureEvent, CoverLostEvent,
                                  ScreensChangedEvent, StartRequestEvent>;

// The one entry for desktop events (see above).
void Deliver(Desktop& desktop, const DesktopEvent& event);

}  // namespace lumivex
