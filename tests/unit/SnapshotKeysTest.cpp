// Keys typed to the frozen screen while tracking: Ctrl+C / Ctrl+Insert copy the overlay's text,
// the arrows move the cursor. Keys that reach another window, or come while not tracking, do
// nothing.
#include <optional>
#include <string>

#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

// Each test brings the program to a phase with Reach, places the cursor with PointAt, then sends a
// key and checks what the desktop was asked to do. PointAt needs the form that Reach creates, and
// it clears the log last, so the counts cover just the key.
class SnapshotKeys : public ProgramTest {
protected:
    // Two monitors, the second left of and above the primary one: the virtual screen is
    // (-1280, -100) to (1920, 1080).
    void ConfigureDesktop() override {
        // This replaces the base version without calling it, so the settings folder has to be set
        // here too.
        desk.settingsDir = dir.Dir();
        // Right and bottom are exclusive: the last reachable column is 1919 and the last row 1079.
        desk.virtualScreen = {-1280, -100, 1920, 1080};
        desk.monitors = {{MonitorHandle{0xA}, {0, 0, 1920, 1080}}, {MonitorHandle{0xB}, {-1280, -100, 0, 924}}};
    }
    enum class Phase { Idle, Starting, Active, OtherWindowFocused };
    // Walks the normal start and stops partway: Idle has just a created form, Starting has had the
    // button click but no tick, and Active has had both. OtherWindowFocused is Active with the
    // focus moved away afterwards.
    void Reach(Phase phase) {
        Create();
        if (phase == Phase::Idle) return;
        form->BTNstartClick();
        if (phase == Phase::Starting) return;
        form->TMmainTimer();
        if (phase == Phase::OtherWindowFocused) desk.focused = FocusHolder::Other;
    }
    // What the user did by hand before the key: where the cursor went, with or without a drag.
    void PointAt(lumivex::Point at, std::optional<lumivex::Point> pressedAt = std::nullopt) {
        // The press is reported at its own point before the cursor goes on to its target. No
        // release follows, so the button counts as held when the key arrives.
        if (pressedAt) {
            desk.Mouse(MouseAction::Move, *pressedAt);
            desk.Mouse(MouseAction::Press, *pressedAt, MouseButton::Left);
        }
        // The position is set as well as reported: the arrow tests compare against desk.cursor,
        // while the overlay follows the reported move.
        desk.cursor = at;
        desk.Mouse(MouseAction::Move, at);
        desk.Clear();
    }
};

// The defaults describe a plain key going down. Flags are positional, so {Key::C, true, false,
// true} is Ctrl+Alt+C, and a fifth true makes it a release.
struct Typed {
    Key key;
    bool ctrl = false, shift = false, alt = false, up = false;
};

// A held button adds a second line with the distance from the press point, without sign: from (10,
// 10) to (-5, 7) it is 15, 3. The two lines are joined with the desktop's own line break. Shift
// does not prevent a copy, but Alt does.
TEST_F(SnapshotKeys, CopyPutsTheOverlaysTextOnTheClipboard) {
    struct Case {
        const char* name;
        Phase phase;
        bool held;               // the left button went down at (10, 10) before
        const char* lineBreak;
        Typed typed;
        const char* copied;      // nullptr: the clipboard is not touched
    } cases[] = {
        {"Ctrl+C, one line", Phase::Active, false, "\n", {Key::C, true}, "-5, 7"},
        {"Ctrl+Insert, one line", Phase::Active, false, "\n", {Key::Insert, true}, "-5, 7"},
        {"Ctrl+Shift+C is still a copy", Phase::Active, false, "\n", {Key::C, true, true}, "-5, 7"},
        {"two lines while held, LF", Phase::Active, true, "\n", {Key::C, true}, "-5, 7\n15, 3"},
        {"two lines while held, CR LF", Phase::Active, true, "\r\n", {Key::Insert, true}, "-5, 7\r\n15, 3"},
        {"C alone", Phase::Active, false, "\n", {Key::C}, nullptr},
        {"Insert alone", Phase::Active, false, "\n", {Key::Insert}, nullptr},
        {"Ctrl+Alt+C", Phase::Active, false, "\n", {Key::C, true, false, true}, nullptr},
        {"Ctrl+C released", Phase::Active, false, "\n", {Key::C, true, false, false, true}, nullptr},
        {"Ctrl+other key", Phase::Active, false, "\n", {Key::Other, true}, nullptr},
        {"Ctrl+C while not tracking", Phase::Idle, false, "\n", {Key::C, true}, nullptr},
        {"Ctrl+C during the start delay", Phase::Starting, false, "\n", {Key::C, true}, nullptr},
        {"Ctrl+C typed to another window", Phase::OtherWindowFocused, false, "\n", {Key::C, true}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // Has to come after Fresh(), which replaces the whole desktop and would discard the
        // setting.
        desk.lineBreak = c.lineBreak;
        Reach(c.phase);
        PointAt({-5, 7}, c.held ? std::optional<lumivex::Point>({10, 10}) : std::nullopt);
        // The state is remembered rather than assumed, because it differs by phase: tracking is
        // off in Idle but already on in Starting.
        const bool trackingBefore = form->Tracking;
        const bool overlayBefore = desk.coordVisible;
        // The event's second value means "down", hence the negated up flag. It is built by hand
        // because the rows need Alt and key releases as well as Ctrl and Shift.
        KeyEvent e{c.typed.key, !c.typed.up, c.typed.alt};
        e.ctrl = c.typed.ctrl;
        e.shift = c.typed.shift;
        Deliver(desk, e);
        if (c.copied == nullptr) {
            EXPECT_EQ(desk.Count("SetClipboardText"), 0u);
        } else {
            // Exactly one write is expected, so a key handled twice would fail even though the
            // clipboard text came out right.
            EXPECT_EQ(desk.Count("SetClipboardText"), 1u);
            EXPECT_EQ(desk.clipboard, c.copied);
        }
        // A copy changes nothing else: tracking goes on, the overlay stays, the cursor stays.
        EXPECT_EQ(form->Tracking, trackingBefore);
        EXPECT_EQ(desk.coordVisible, overlayBefore);
        EXPECT_EQ(desk.Count("MoveCursorTo"), 0u);
    }
}

// A plain arrow moves one pixel and Shift makes it ten, limited to the virtual screen and not to a
// single monitor. From x = 1915, Shift+right would reach 1925 and stops at 1919; from -1275,
// Shift+left would reach -1285 and stops at -1280. Ctrl or Alt turns the arrow into a key that
// does nothing.
TEST_F(SnapshotKeys, ArrowsMoveTheCursorWithinTheVirtualScreen) {
    struct Case {
        const char* name;
        Phase phase;
        lumivex::Point from;
        Typed typed;
        // An arrow pressed at the edge it points to belongs here too: the limited position equals
        // the current one, and no move is requested.
        std::optional<lumivex::Point> to;  // nullopt: the cursor is not moved
    } cases[] = {
        {"right", Phase::Active, {100, 100}, {Key::Right}, lumivex::Point{101, 100}},
        {"left", Phase::Active, {100, 100}, {Key::Left}, lumivex::Point{99, 100}},
        {"up", Phase::Active, {100, 100}, {Key::Up}, lumivex::Point{100, 99}},
        {"down", Phase::Active, {100, 100}, {Key::Down}, lumivex::Point{100, 101}},
        {"Shift+right", Phase::Active, {100, 100}, {Key::Right, false, true}, lumivex::Point{110, 100}},
        {"Shift+up onto the left monitor's negative rows", Phase::Active, {-600, 5}, {Key::Up, false, true},
         lumivex::Point{-600, -5}},
        {"across the monitors' seam", Phase::Active, {0, 500}, {Key::Left}, lumivex::Point{-1, 500}},
        {"Shift+right stops at the right edge", Phase::Active, {1915, 500}, {Key::Right, false, true},
         lumivex::Point{1919, 500}},
        {"Shift+left stops at the negative left edge", Phase::Active, {-1275, 0}, {Key::Left, false, true},
         lumivex::Point{-1280, 0}},
        {"Shift+up stops at the negative top edge", Phase::Active, {-1000, -95}, {Key::Up, false, true},
         lumivex::Point{-1000, -100}},
        {"Shift+down stops at the bottom edge", Phase::Active, {5, 1075}, {Key::Down, false, true},
         lumivex::Point{5, 1079}},
        {"right on the right edge stays", Phase::Active, {1919, 500}, {Key::Right}, std::nullopt},
        {"up on the top edge stays", Phase::Active, {-1000, -100}, {Key::Up}, std::nullopt},
        {"Ctrl+right", Phase::Active, {100, 100}, {Key::Right, true}, std::nullopt},
        {"Alt+right", Phase::Active, {100, 100}, {Key::Right, false, false, true}, std::nullopt},
        {"right released", Phase::Active, {100, 100}, {Key::Right, false, false, false, true}, std::nullopt},
        {"right while not tracking", Phase::Idle, {100, 100}, {Key::Right}, std::nullopt},
        {"right during the start delay", Phase::Starting, {100, 100}, {Key::Right}, std::nullopt},
        {"right typed to another window", Phase::OtherWindowFocused, {100, 100}, {Key::Right}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Reach(c.phase);
        PointAt(c.from);
        KeyEvent e{c.typed.key, !c.typed.up, c.typed.alt};
        e.ctrl = c.typed.ctrl;
        e.shift = c.typed.shift;
        Deliver(desk, e);
        if (c.to) {
            // The count tells a real request from a cursor that merely stands in the right place.
            EXPECT_EQ(desk.Count("MoveCursorTo"), 1u);
            EXPECT_EQ(desk.cursor, *c.to);
        } else {
            EXPECT_EQ(desk.Count("MoveCursorTo"), 0u);
            // Checked beside the count so that a position changed by some other route is noticed
            // as well.
            EXPECT_EQ(desk.cursor, c.from);
        }
        EXPECT_EQ(desk.Count("SetClipboardText"), 0u);
    }
}

// The overlay follows the move the desktop reports, not the key: a drag made with arrows measures
// from the press point.
TEST_F(SnapshotKeys, ArrowsWhileHeldMeasureFromThePressPoint) {
    Reach(Phase::Active);
    // Press and cursor share one point, so the drag starts with size 0, 0 and whatever is measured
    // later comes from the arrows.
    PointAt({200, 300}, lumivex::Point{200, 300});
    // Three steps of ten take x from 200 to 230. The plain Down after the loop adds a single row,
    // 300 to 301, which gives the size 30, 1.
    for (int i = 0; i < 3; ++i) {
        desk.Press(Key::Right, false, true);
        // Without this report the overlay's texts would stay at the old point, since the key
        // itself does not update them.
        desk.Mouse(MouseAction::Move, desk.cursor);  // the hook's report of the warp
    }
    desk.Press(Key::Down, false, false);
    desk.Mouse(MouseAction::Move, desk.cursor);
    EXPECT_EQ(desk.coordPosText, "230, 301");
    EXPECT_EQ(desk.coordSizeText, "30, 1");
    // The copy is taken from the same two texts just checked, with the button still held.
    desk.Press(Key::C, true, false);
    EXPECT_EQ(desk.clipboard, "230, 301\n30, 1");
}

TEST_F(SnapshotKeys, EscStillEndsTrackingWithModifiersAndTheCopyIsNotTakenBack) {
    Reach(Phase::Active);
    PointAt({-5, 7});
    desk.Press(Key::C, true, false);
    // Ctrl and Shift are set on purpose: modifiers that change what the arrows do must not stop
    // Esc from ending tracking.
    KeyEvent esc{Key::Escape, true, false};
    esc.ctrl = true;
    esc.shift = true;
    Deliver(desk, esc);
    EXPECT_FALSE(form->Tracking);
    EXPECT_FALSE(desk.desktopVisible);
    // The log has not been cleared since before the copy, so a count of one means that Esc neither
    // wrote to the clipboard again nor emptied it.
    EXPECT_EQ(desk.Count("SetClipboardText"), 1u);
    // Once tracking has ended, keys are nobody's business here.
    desk.Clear();
    // Ctrl+C copied while tracking was on. Now the whole log must stay empty, which rules out any
    // logged desktop call and not just a clipboard write or a cursor move.
    desk.Press(Key::C, true, false);
    desk.Press(Key::Left, false, false);
    EXPECT_TRUE(desk.log.empty());
}

}  // namespace
}  // namespace lumivex::test
