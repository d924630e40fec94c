// The one entry of desktop events: each event finds its form (none: nothing happens), a handler's
// exception becomes the error box and the program goes on, and the desktop applies what was asked
// after every event.
#include <stdexcept>

#include "ProgramFixture.h"
#include "core/SettingDlg.h"
#include "core/VersionDlg.h"

namespace lumivex::test {
namespace {

using Lines = std::vector<std::string>;

class Events : public ProgramTest {};

// The list mixes events for the main window, the hooks, the two mouse-taking windows and both
// dialogs, each with a full payload, so that only the absence of a form can stop them.
const DesktopEvent kEveryKind[] = {
    MainEvent::StartButton,
    KeyEvent{Key::Escape, true, false},
    MouseEvent{MouseAction::Press, {5, 5}, MouseButton::Left},
    SnapshotMouseEvent{{MouseAction::Press, {5, 5}, MouseButton::Left}, {true, false, false}},
    OverlayMouseEvent{{MouseAction::Press, {5, 5}, MouseButton::Left}},
    SettingDialogEvent{true, 1, 2},
    VersionDialogEvent{},
};

TEST_F(Events, WithoutTheirFormsEventsDoNothing) {
    // Create() has not been called, so no form is there to receive anything.
    for (const DesktopEvent& e : kEveryKind) Deliver(desk, e);
    EXPECT_TRUE(desk.log.empty());
    // An empty error list matters as much as an empty log: an exception on the way to an absent
    // form would have ended up here as an error box.
    EXPECT_TRUE(desk.errors.empty());
    // The seven entries give a count of 7, although none of them caused any work.
    EXPECT_EQ(desk.eventsHandled, static_cast<int>(std::size(kEveryKind))) << "each event is followed by EventHandled";
}

TEST_F(Events, MainWindowEventsReachTheirHandlers) {
    struct Case {
        MainEvent event;
        // StartTimer only means something once a start is under way, so its case clicks the start
        // button first.
        bool tracking;  // the start delay running first
        const char* asked;
    } cases[] = {
        {MainEvent::StartButton, false, "SetHook keyboard"},
        {MainEvent::MenuStart, false, "SetHook keyboard"},
        {MainEvent::MenuSetting, false, "RunSettingDialog"},
        {MainEvent::MenuHelp, false, "OpenHelpViewer /opt/lumivex/Lumivex.chm"},
        {MainEvent::MenuVersion, false, "RunVersionDialog"},
        {MainEvent::MenuExit, false, "DestroyCoordWindow"},
        {MainEvent::StartTimer, true, "ShowDesktopWindow"},
        {MainEvent::Close, false, "DestroyCoordWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Fresh();
        Create();
        if (c.tracking) form->BTNstartClick();
        // Creation and the optional click write to the log too. Clearing it here leaves only what
        // the delivered event asked for, so an earlier line cannot satisfy the check.
        desk.Clear();
        Deliver(desk, c.event);
        EXPECT_TRUE(desk.Has(c.asked)) << testing::PrintToString(desk.log);
    }
}

TEST_F(Events, AHandlersExceptionIsShownAndTheProgramGoesOn) {
    Create();
    // The throw happens inside RunSettingDialog, several calls below Deliver, so it must unwind
    // through the menu handler before it is turned into an error box.
    desk.onSettingDialog = [](TSettingForm&) { throw std::runtime_error("broken dialog"); };
    Deliver(desk, MainEvent::MenuSetting);
    EXPECT_EQ(desk.errors, (Lines{"broken dialog"}));
    EXPECT_EQ(SettingForm, nullptr) << "the dialog's reference is cleared however it ends";
    // One event has been delivered so far, and it counts as handled even though its handler threw.
    EXPECT_EQ(desk.eventsHandled, 1);
    // A second event through the same form shows that the failure left the program able to start
    // tracking.
    Deliver(desk, MainEvent::StartButton);
    EXPECT_TRUE(form->Tracking);
}

TEST_F(Events, DialogButtonsReachTheShownDialog) {
    struct Case {
        const char* name;
        SettingDialogEvent button;
        Point offset;
    } cases[] = {
        {"OK takes the spinners", {true, 3, 40}, {3, 40}},
        {"Cancel leaves the offset", {false, 3, 40}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        // The button event is delivered from within the dialog call, while the dialog is still
        // open. Delivered after PMIsettingClick returned, it would find no dialog. Both cases send
        // 3 and 40, so an offset still at 10, 10 shows that Cancel ignored them.
        desk.onSettingDialog = [&](TSettingForm&) { Deliver(desk, c.button); };
        form->PMIsettingClick();
        EXPECT_EQ(form->DisplayOffset, c.offset);
    }
    ModalResult result = ModalResult::None;
    desk.onVersionDialog = [&](TVersionForm& d) {
        Deliver(desk, VersionDialogEvent{});
        // The result is copied while the dialog is still open. It starts as None, so the test also
        // fails if the callback never runs.
        result = d.Result;
    };
    form->PMIversionClick();
    EXPECT_EQ(result, ModalResult::Ok);
}

TEST_F(Events, MouseEventsOfTheWindowsReachTheirForms) {
    Create();
    StartActive();
    // The press at 4, 3 anchors the drag and the move to 15, 12 sets its other corner, which gives
    // the logged rectangle 4 3 15 12. StartActive() has to come first.
    Deliver(desk, SnapshotMouseEvent{{MouseAction::Press, {4, 3}, MouseButton::Left}, {true, false, false}});
    Deliver(desk, SnapshotMouseEvent{{MouseAction::Move, {15, 12}, MouseButton::NoButton}, {true, false, false}});
    EXPECT_TRUE(desk.Has("DrawFocusRect 4 3 15 12")) << "the band follows the drag on the snapshot";
    EXPECT_EQ(DesktopForm->DragEnd, (Point{15, 12}));
    Deliver(desk, OverlayMouseEvent{{MouseAction::Press, {0, 0}, MouseButton::Left}});
    EXPECT_TRUE(CoordForm->HoldsMouse());
    Deliver(desk, OverlayMouseEvent{{MouseAction::Release, {0, 0}, MouseButton::Left}});
    EXPECT_FALSE(CoordForm->HoldsMouse());
}

}  // namespace
}  // namespace lumivex::test
