/*
 * Drives the main form through start commands, timer ticks, keys and mouse events on a simulated
 * desktop, and checks what the user would see. A run goes from Idle to Starting on a start command
 * and to Active on the tick; Esc brings either back to Idle. The state is spread over the form,
 * the global hook handles and `desk`, which also logs the calls made to it. Tests with a table of
 * cases call Fresh and then Create for each row, so that a press point or a hook from one row does
 * not affect the next.
 */
#include <algorithm>
#include <vector>

#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

// Starting is the delay between the start command and the tick: both hooks are in and the timer
// runs, but the main window, the overlay and the snapshot are all hidden.
enum class State { Idle, Starting, Active };

class Tracking : public ProgramTest {
protected:
    // A state counts only when the flag, both hooks, the timer and the three windows agree. With
    // Tracking set but one hook missing, no branch matches; the failure is then recorded even
    // where the test expects the Idle that is returned.
    State Observed() const {
        const bool hooks = KeyboardHook != nullptr && MouseHook != nullptr;
        const bool none = KeyboardHook == nullptr && MouseHook == nullptr;
        if (!form->Tracking && none && !desk.timerEnabled && desk.mainVisible && !desk.coordVisible &&
            !desk.desktopVisible)
            return State::Idle;
        if (form->Tracking && hooks && desk.timerEnabled && !desk.mainVisible && !desk.coordVisible &&
            !desk.desktopVisible)
            return State::Starting;
        if (form->Tracking && hooks && !desk.timerEnabled && !desk.mainVisible && desk.coordVisible &&
            desk.desktopVisible)
            return State::Active;
        ADD_FAILURE() << "an inconsistent state";
        return State::Idle;
    }
    // Needs a newly created form, which is Idle. It goes through the form's own handlers, so
    // Active is reached by way of Starting and with the hooks really installed.
    void Reach(State s) {
        if (s == State::Idle) return;
        form->BTNstartClick();
        if (s == State::Active) form->TMmainTimer();
    }
};

TEST_F(Tracking, StateTable) {
    enum class Event { StartButton, StartMenuItem, Tick, EscDown, EscSysKeyDown, EscUp, OtherKeyDown };
    struct Case {
        const char* name;
        State from;
        Event event;
        State to;
    } cases[] = {
        {"button starts", State::Idle, Event::StartButton, State::Starting},
        {"menu item starts", State::Idle, Event::StartMenuItem, State::Starting},
        {"start while starting does nothing", State::Starting, Event::StartButton, State::Starting},
        {"start while active does nothing", State::Active, Event::StartMenuItem, State::Active},
        {"tick shows the windows", State::Starting, Event::Tick, State::Active},
        {"Esc ends tracking", State::Active, Event::EscDown, State::Idle},
        {"Esc during the delay ends it and stops the timer", State::Starting, Event::EscDown, State::Idle},
        {"Esc with Alt is ignored", State::Active, Event::EscSysKeyDown, State::Active},
        {"Esc key-up is ignored", State::Active, Event::EscUp, State::Active},
        {"other keys are ignored", State::Active, Event::OtherKeyDown, State::Active},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        Reach(c.from);
        // Read after Reach, so it includes the hooks of a run that is already under way.
        const int hooksBefore = desk.hooksInstalled;
        // Drops the calls logged by Create and Reach; the SetStartTimer count below must see the
        // tested event alone.
        desk.Clear();
        switch (c.event) {
        case Event::StartButton: form->BTNstartClick(); break;
        case Event::StartMenuItem: form->PMIstartClick(); break;
        case Event::Tick: form->TMmainTimer(); break;
        case Event::EscDown: desk.Key(Key::Escape); break;
        // The second argument tells key-down from key-up, the third marks the key as pressed with
        // Alt.
        case Event::EscSysKeyDown: desk.Key(Key::Escape, true, true); break;
        case Event::EscUp: desk.Key(Key::Escape, false); break;
        case Event::OtherKeyDown: desk.Key(Key::Other); break;
        }
        EXPECT_EQ(Observed(), c.to);
        // From Idle a start command must install hooks and set the timer, so these two checks hold
        // only for a repeated start.
        if (c.from != State::Idle && (c.event == Event::StartButton || c.event == Event::StartMenuItem)) {
            EXPECT_EQ(desk.hooksInstalled, hooksBefore) << "no second pair of hooks";
            EXPECT_EQ(desk.Count("SetStartTimer"), 0u) << "the timer is not touched";
        }
        // Destroys the form while the trace is still in scope, so a failure during its destruction
        // also carries the case's name.
        form.reset();
    }
}

TEST_F(Tracking, StartOrderAndTickOrder) {
    Create();
    // The tick's text and the overlay's place both come from this point: 10 to the right and 10
    // below gives 110, 60.
    desk.cursor = {100, 50};
    form->BTNstartClick();
    // The log is compared whole without a Clear before it, so Create must leave it empty.
    EXPECT_EQ(desk.log, (std::vector<std::string>{"SetHook keyboard", "SetHook mouse", "SetMainVisible 0",
                                                 "SetStartTimer 1 200"}));
    desk.Clear();
    // The overlay is placed in two steps, left edge first: it goes to 110 while the top is still
    // 0, then the top goes to 60. Both rectangles keep the size 68 by 17.
    form->TMmainTimer();
    // Snapshot first (capture before it shows), then the text, the overlay, and its place.
    EXPECT_EQ(desk.log, (std::vector<std::string>{"SetStartTimer 0 200", "CaptureScreen 0 0 960 480", "ShowDesktopWindow",
                                                 "SetCoordPosText 100, 50", "ShowCoordWindow",
                                                 "SetCoordGeometry 110 0 178 17", "SetCoordGeometry 110 60 178 77"}));
    EXPECT_EQ(form->TMmainEnabled(), false);
}

// The tick sets the text but does not fit the width to it; only a mouse move does that.
TEST_F(Tracking, TickKeepsThePreviousWidthUntilTheFirstMove) {
    Create();
    StartActive();
    EXPECT_EQ(CoordForm->Width(), 68) << "the design width the first time";
    desk.Mouse(MouseAction::Move, {123, 45});  // "123, 45": 7 characters of 6 px
    EXPECT_EQ(CoordForm->Width(), 7 * 6 + 13);
    desk.Key(Key::Escape);
    desk.cursor = {1, 2};
    form->BTNstartClick();
    form->TMmainTimer();
    EXPECT_EQ(CoordForm->LposCaption(), "1, 2");
    // "1, 2" has 4 characters and would need 4 * 6 + 13 = 37; 55 is what "123, 45" left behind.
    EXPECT_EQ(CoordForm->Width(), 55) << "the last run's width, not the new text's";
}

// The focus holder is asked for before the windows are hidden, because hiding the snapshot could
// change the answer. The hooks go last, after the main window is back.
TEST_F(Tracking, EscEndsInOrder) {
    Create();
    StartActive();
    desk.Key(Key::Escape);
    EXPECT_EQ(desk.log, (std::vector<std::string>{"FocusedWindow", "HideCoordWindow", "HideDesktopWindow",
                                                 "SetMainVisible 1", "ActivateMainWindow", "Unhook 256",
                                                 "Unhook 512"}));
}

// After Esc the main window takes the focus back from the snapshot, or from wherever the start
// delay left it; a window that took the focus during tracking keeps it.
TEST_F(Tracking, EscGivesTheFocusBackToTheMainWindowOnlyFromTheSnapshot) {
    struct Case {
        const char* name;
        State from;
        // Other appears in two rows with opposite results: during tracking it means the user moved
        // on, during the start delay it does not count.
        FocusHolder focusAtEsc;
        bool activated;
    } cases[] = {
        {"snapshot has it", State::Active, FocusHolder::Snapshot, true},
        {"nobody has it", State::Active, FocusHolder::Nobody, true},
        {"another window took it", State::Active, FocusHolder::Other, false},
        {"Esc in the start delay", State::Starting, FocusHolder::Other, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        Reach(c.from);
        if (c.from == State::Active) {
            EXPECT_EQ(desk.focused, FocusHolder::Snapshot) << "shown, the snapshot takes it";
        }
        // Set only after Reach, because showing the snapshot gives it the focus and would
        // overwrite the value.
        desk.focused = c.focusAtEsc;
        desk.Clear();
        desk.Key(Key::Escape);
        EXPECT_TRUE(desk.mainVisible);
        EXPECT_EQ(desk.Count("ActivateMainWindow"), c.activated ? 1u : 0u);
        if (c.activated) {
            // A missing "SetMainVisible 1" fails here too: find then returns end(), which is not
            // before any entry.
            EXPECT_LT(std::find(desk.log.begin(), desk.log.end(), "SetMainVisible 1"),
                      std::find(desk.log.begin(), desk.log.end(), "ActivateMainWindow"))
                << "activated once it is shown";
        }
        form.reset();
    }
}

// The timer is checked on the desktop and in the form's own property, since the two could drift
// apart.
TEST_F(Tracking, EscDuringTheDelayStopsTheTimer) {
    Create();
    form->BTNstartClick();
    desk.Key(Key::Escape);
    EXPECT_FALSE(desk.timerEnabled);
    EXPECT_FALSE(form->TMmainEnabled());
    EXPECT_FALSE(desk.coordVisible || desk.desktopVisible);
}

// The second line doubles the height from 17 to 34, and the release takes it away again. The
// distance must read "0, 0" at once, not only after the next move.
TEST_F(Tracking, LeftPressSetsTwoLinesAndZeroDistanceBeforeAnyMove) {
    Create();
    StartActive();
    desk.Mouse(MouseAction::Press, {300, 200}, MouseButton::Left);
    EXPECT_EQ(CoordForm->Height(), 34);
    EXPECT_EQ(CoordForm->LsizeCaption(), "0, 0");
    EXPECT_EQ(form->PressPoint, (Point{300, 200}));
    desk.Mouse(MouseAction::Release, {300, 200}, MouseButton::Left);
    EXPECT_EQ(CoordForm->Height(), 17);
}

// Positions keep their sign, distances are absolute per axis: from (-1300, 50) to (-1280, 20)
// gives "20, 30". Without a press the press point is still (0, 0), so the distance equals the
// position.
TEST_F(Tracking, MovesGiveSignedPositionsAndUnsignedDistances) {
    struct Case {
        const char* name;
        bool press;
        Point pressAt, moveTo;
        const char* position;
        const char* distance;
    } cases[] = {
        {"left of the primary monitor", true, {-1300, 50}, {-1280, 20}, "-1280, 20", "20, 30"},
        {"first move of the program's life measures from (0, 0)", false, {}, {5, 7}, "5, 7", "5, 7"},
        {"up and left of the press", true, {400, 300}, {100, 20}, "100, 20", "300, 280"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        StartActive();
        if (c.press) desk.Mouse(MouseAction::Press, c.pressAt, MouseButton::Left);
        desk.Mouse(MouseAction::Move, c.moveTo);
        EXPECT_EQ(CoordForm->LposCaption(), c.position);
        EXPECT_EQ(CoordForm->LsizeCaption(), c.distance);
        // The captions above are the form's own; these are the texts that reached the desktop.
        EXPECT_EQ(desk.coordPosText, c.position);
        EXPECT_EQ(desk.coordSizeText, c.distance);
        form.reset();
    }
}

// The width changes first, at the old place: "20, 30" has 6 characters, so 6 * 6 + 13 = 49 and the
// right edge goes from 10 to 59. Then the left edge moves to 30 and the top to 40. The distance
// comes last.
TEST_F(Tracking, MoveOrderTextWidthPlaceDistance) {
    Create();
    StartActive();
    desk.Mouse(MouseAction::Move, {20, 30});
    EXPECT_EQ(desk.log, (std::vector<std::string>{"SetCoordPosText 20, 30", "SetCoordGeometry 10 10 59 27",
                                                 "SetCoordGeometry 30 10 79 27", "SetCoordGeometry 30 40 79 57",
                                                 "SetCoordSizeText 20, 30"}));
}

// Esc resets neither the height nor the press point, and with the hooks gone the release is not
// seen. From (10, 10) to (15, 40) the distance is 5 and 30.
TEST_F(Tracking, EscWithTheButtonHeldKeepsTwoLinesIntoTheNextRun) {
    Create();
    StartActive();
    desk.Mouse(MouseAction::Press, {10, 10}, MouseButton::Left);
    desk.Key(Key::Escape);
    form->BTNstartClick();
    form->TMmainTimer();
    EXPECT_EQ(CoordForm->Height(), 34);
    desk.Mouse(MouseAction::Move, {15, 40});
    EXPECT_EQ(CoordForm->LsizeCaption(), "5, 30") << "measured from the old press point";
}

TEST_F(Tracking, MovesWhileIdleChangeNothingButButtonsStillCount) {
    // Hooks exist only while tracking; the procedures themselves still follow their rules.
    Create();
    form->BTNstartClick();
    desk.Mouse(MouseAction::Move, {70, 80});  // during the delay: the hidden overlay follows
    EXPECT_EQ(CoordForm->LposCaption(), "70, 80");
    // Clears the flag alone and leaves the hooks in, which Esc would not do; the events below
    // therefore still reach the mouse procedure.
    form->Tracking = false;
    desk.Mouse(MouseAction::Move, {1, 1});
    EXPECT_EQ(CoordForm->LposCaption(), "70, 80");
    // Moves look at the Tracking flag, the left button does not: the press still sets the second
    // line and the press point.
    desk.Mouse(MouseAction::Press, {3, 4}, MouseButton::Left);
    EXPECT_EQ(CoordForm->Height(), 34);
    EXPECT_EQ(form->PressPoint, (Point{3, 4}));
}

TEST_F(Tracking, OtherMouseEventsChangeNothing) {
    Create();
    StartActive();
    const std::string before = CoordForm->LposCaption();
    const MouseEvent others[] = {
        {MouseAction::Press, {9, 9}, MouseButton::Right},   {MouseAction::Release, {9, 9}, MouseButton::Right},
        {MouseAction::Press, {9, 9}, MouseButton::Middle},  {MouseAction::Release, {9, 9}, MouseButton::Middle},
        {MouseAction::Wheel, {9, 9}, MouseButton::NoButton},
    };
    for (const MouseEvent& e : others) {
        desk.Clear();
        desk.Mouse(e.action, e.point, e.button);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(desk.log.empty()) << desk.log.front();
    }
    EXPECT_TRUE(form->Tracking);
    EXPECT_EQ(CoordForm->LposCaption(), before);
    EXPECT_EQ(CoordForm->Height(), 17);
}

TEST_F(Tracking, RefusedHookUndoesTheStartAndSaysSo) {
    struct Case {
        bool refuseKeyboard, refuseMouse;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        // The trace shows the two flags as digits: "10" means only the keyboard hook was refused.
        SCOPED_TRACE(std::to_string(c.refuseKeyboard) + std::to_string(c.refuseMouse));
        Fresh();
        desk.refuseKeyboardHook = c.refuseKeyboard;
        desk.refuseMouseHook = c.refuseMouse;
        Create();
        form->BTNstartClick();
        EXPECT_FALSE(form->Tracking);
        EXPECT_EQ(desk.hooksInstalled, 0) << "a hook that was granted is removed again";
        EXPECT_EQ(KeyboardHook, nullptr);
        EXPECT_EQ(MouseHook, nullptr);
        EXPECT_TRUE(desk.mainVisible);
        EXPECT_FALSE(desk.timerEnabled);
        // One message for each failed start, even when both hooks are refused.
        EXPECT_EQ(desk.errors.size(), 1u);
        // The user can simply try again once the system allows it.
        desk.refuseKeyboardHook = desk.refuseMouseHook = false;
        desk.errors.clear();
        form->BTNstartClick();
        EXPECT_TRUE(form->Tracking);
        form.reset();
    }
}

TEST_F(Tracking, FailedCaptureStillShowsTheWindowAndEscStillEnds) {
    Create();
    // Must be set before StartActive, because the screen is captured in the tick.
    desk.captureFails = true;
    StartActive();
    EXPECT_TRUE(desk.desktopVisible);
    desk.Key(Key::Escape);
    EXPECT_TRUE(desk.mainVisible);
    EXPECT_FALSE(desk.desktopVisible);
}

}  // namespace
}  // namespace lumivex::test
