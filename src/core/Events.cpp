/*
 * Routes each desktop event to the form it concerns. Deliver visits the event variant with ToForm,
 * whose overload for that event type reads the form's global pointer and calls the matching
 * handler. The pointers are read anew for each event, so forms may be created and destroyed
 * between events without registering anywhere. The visit runs inside Guarded, and the desktop's
 * EventHandled follows it.
 */
#include "core/Events.h"

#include "core/Application.h"
#include "core/CoordUnit.h"
#include "core/DesktopUnit.h"
#include "core/MainUnit.h"
#include "core/SettingDlg.h"
#include "core/VersionDlg.h"

namespace lumivex {

namespace {

// Finds the form each event is for; an event whose form does not exist (yet, or any more) does
// nothing.
struct ToForm {
    void operator()(MainEvent e) const {
        TMainForm* f = MainForm;
        if (f == nullptr) return;
        switch (e) {
        case MainEvent::StartButton: f->BTNstartClick(); break;
        case MainEvent::MenuStart: f->PMIstartClick(); break;
        case MainEvent::MenuSetting: f->PMIsettingClick(); break;
        case MainEvent::MenuHelp: f->PMIhelpClick(); break;
        case MainEvent::MenuVersion: f->PMIversionClick(); break;
        case MainEvent::MenuExit: f->PMIexitClick(); break;
        case MainEvent::StartTimer: f->TMmainTimer(); break;
        case MainEvent::Close: f->FormClose(); break;
        }
    }
    void operator()(const KeyEvent& e) const {
        if (TMainForm* f = MainForm) f->KeyboardInput(e);
    }
    void operator()(const MouseEvent& e) const {
        if (TMainForm* f = MainForm) f->MouseInput(e);
    }
    void operator()(const SnapshotMouseEvent& e) const {
        TDesktopForm* f = DesktopForm;
        if (f == nullptr) return;
        const Point p = e.mouse.point;
        switch (e.mouse.action) {
        case MouseAction::Press: f->PNTBmainMouseDown(e.mouse.button, e.held, p.X, p.Y); break;
        case MouseAction::Move: f->PNTBmainMouseMove(e.held, p.X, p.Y); break;
        case MouseAction::Release: f->PNTBmainMouseUp(e.mouse.button, e.held, p.X, p.Y); break;
        // The wheel has no effect on the picture or the band.
        case MouseAction::Wheel: break;
        }
    }
    void operator()(const OverlayMouseEvent& e) const {
        TCoordForm* f = CoordForm;
        if (f == nullptr) return;
        // Moves and wheel turns over the overlay are dropped here; only presses and releases
        // matter, as they start and end the mouse hold.
        if (e.mouse.action == MouseAction::Press) f->MouseDown(e.mouse.button);
        if (e.mouse.action == MouseAction::Release) f->MouseUp(e.mouse.button);
    }
    void operator()(const SettingDialogEvent& e) const {
        TSettingForm* f = SettingForm;
        if (f == nullptr) return;
        if (!e.ok) {
            f->BTNcancelClick();
            return;
        }
        // BTNokClick takes no arguments, so both positions must be in the form before it runs. A
        // cancel returns earlier and leaves the form's values as they were.
        f->UDposx = e.UDposx;
        f->UDposy = e.UDposy;
        f->BTNokClick();
    }
    void operator()(VersionDialogEvent) const {
        if (TVersionForm* f = VersionForm) f->BTNokClick();
    }
    void operator()(const CaptureEvent& e) const {
        if (TMainForm* f = MainForm) f->CaptureFinished(e);
    }
    void operator()(const CoverLostEvent& e) const {
        if (TMainForm* f = MainForm) f->CoverLost(e.problem);
    }
    void operator()(ScreensChangedEvent) const {
        if (TMainForm* f = MainForm) f->ScreensChanged();
    }
    void operator()(const StartRequestEvent& e) const {
        TMainForm* f = MainForm;
        // Without a main form the start counts as not taken, and StartRequest is not called.
        const bool taken = f != nullptr && f->StartRequest();
        // The sender may leave the pointer null when it needs no answer. If StartRequest throws,
        // this line is not reached and the sender's variable keeps its earlier value.
        if (e.taken != nullptr) *e.taken = taken;
    }
};

}  // namespace

void Deliver(Desktop& desktop, const DesktopEvent& event) {
    Guarded(desktop, [&] { std::visit(ToForm{}, event); });
    // Called once Guarded has returned, also for an event that found no form, so that changes
    // gathered during the handler are applied together.
    desktop.EventHandled();
}

}  // namespace lumivex
