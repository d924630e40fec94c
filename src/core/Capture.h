// What freezing the screen came to, in the program's terms. A desktop that can fail to capture or
// to cover the screen (Wayland, where the compositor or the desktop portal decides; X11 on an
// XWayland server, which cannot see Wayland windows) says why with a code; the core decides what follows and its texts say it to the user (text::CaptureProblemText).
#pragma once

namespace lumivex {

enum class CaptureProblem {
    NoWay,           // the session offers no way of capturing and covering the screen
    CaptureOff,      // capturing was switched off for this run
    XWayland,        // the X server is a Wayland compositor's XWayland: its screen holds no Wayland window
    NoScreenCopy,    // the compositor offers no screen copy
    NoLayerShell,    // the compositor offers no layer shell to cover the outputs with
    NoSurfaces,      // the compositor offers no surfaces or shared memory
    NoOutputs,       // there is no output to capture
    NoPortal,        // no desktop portal offers Screenshot on the session bus
    NoPortalAnswer,  // the portal gave no answer in time
    Denied,          // screenshots are not allowed for this program (a stored refusal)
    GrantedLater,    // the permission was given after this request had stopped waiting: ask again
    Cancelled,       // the user said no, or closed the desktop's question
    NoPicturesFolder,  // the portal could not save its picture: the desktop's pictures folder is missing
    PortalFailed,    // the portal refused for another reason
    BadPicture,      // the picture came, but cannot be used (missing, unreadable, wrong size)
    LayoutChanged,   // the outputs changed between the capture and the cover
    CoverNotShown,   // the compositor did not show the cover
    CoverClosed,     // the compositor closed the cover while it was shown
    CompositorGone,  // the connection to the compositor was lost, or it stopped answering
    Failed,          // anything else
};

// CaptureScreen's answer.
enum class CaptureState {
    Done,     // the picture holds the screen (or, where nothing is checked, whatever the copy left)
    Pending,  // asked; the answer comes later as a CaptureEvent
    Refused,  // nothing was captured and nothing can be shown: `problem` says why
};
struct CaptureResult {
    CaptureState state = CaptureState::Done;
    CaptureProblem problem = CaptureProblem::Failed;  // when Refused
};

}  // namespace lumivex
