// What the program does when a desktop cannot freeze the screen, answers later, or loses what
// covered it: tracking never stays on without a way to end it, and the user is told why.
#include <algorithm>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "core/Events.h"
#include "core/Texts.h"

namespace lumivex::test {
namespace {

constexpr CaptureProblem kEveryProblem[] = {
    CaptureProblem::NoWay,         CaptureProblem::CaptureOff,     CaptureProblem::XWayland,
    CaptureProblem::NoScreenCopy,
    CaptureProblem::NoLayerShell,  CaptureProblem::NoSurfaces,     CaptureProblem::NoOutputs,
    CaptureProblem::NoPortal,      CaptureProblem::NoPortalAnswer, CaptureProblem::Denied,
    CaptureProblem::GrantedLater,
    CaptureProblem::Cancelled,     CaptureProblem::NoPicturesFolder, CaptureProblem::PortalFailed,
    CaptureProblem::BadPicture,
    CaptureProblem::LayoutChanged, CaptureProblem::CoverNotShown,  CaptureProblem::CoverClosed,
    CaptureProblem::CompositorGone, CaptureProblem::Failed,
};

std::string Message(const char* headline, CaptureProblem p) {
    return std::string(headline) + "\n\n" + text::CaptureProblemText(p);
}

class Capture : public ProgramTest {
protected:
    // Idle: nothing hooked, nothing shown but the main window, which has the focus back.
    void ExpectIdle() {
        EXPECT_FALSE(form->Tracking);
        EXPECT_EQ(KeyboardHook, nullptr);
        EXPECT_EQ(MouseHook, nullptr);
        EXPECT_FALSE(desk.timerEnabled);
        EXPECT_TRUE(desk.mainVisible);
        EXPECT_FALSE(desk.coordVisible);
        EXPECT_FALSE(desk.desktopVisible);
    }
};

TEST_F(Capture, EveryProblemHasItsOwnText) {
    std::vector<std::string> seen;
    for (CaptureProblem p : kEveryProblem) {
        const std::string t = text::CaptureProblemText(p);
        EXPECT_FALSE(t.empty());
        for (const std::string& other : seen) EXPECT_NE(t, other);
        seen.push_back(t);
    }
}

TEST_F(Capture, ADesktopThatCannotCaptureRefusesTheStartBeforeHidingAnything) {
    for (CaptureProblem p : {CaptureProblem::NoWay, CaptureProblem::CaptureOff, CaptureProblem::NoLayerShell,
                              CaptureProblem::XWayland}) {
        SCOPED_TRACE(text::CaptureProblemText(p));
        Fresh();
        desk.captureUnavailable = p;
        Create();
        desk.Clear();
        form->BTNstartClick();
        EXPECT_EQ(desk.log, (std::vector<std::string>{"ShowError " + Message(text::CaptureRefused, p)}));
        ExpectIdle();
        form.reset();
    }
}

TEST_F(Capture, ARefusedCaptureEndsTrackingAndSaysWhy) {
    for (CaptureProblem p : kEveryProblem) {
        SCOPED_TRACE(text::CaptureProblemText(p));
        Fresh();
        desk.captureResult = {CaptureState::Refused, p};
        Create();
        form->BTNstartClick();
        desk.Clear();
        form->TMmainTimer();
        EXPECT_EQ(desk.Count("ShowDesktopWindow"), 0u) << "nothing covers the screen";
        EXPECT_EQ(desk.Count("ShowCoordWindow"), 0u);
        EXPECT_EQ(desk.errors, (std::vector<std::string>{Message(text::CaptureRefused, p)}));
        ExpectIdle();
        // The error comes after the main window is back, so it is not left behind a hidden one.
        const auto& log = desk.log;
        const auto shown = std::find(log.begin(), log.end(), "SetMainVisible 1");
        const auto error = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("ShowError", 0) == 0; });
        EXPECT_LT(shown, error);
        form.reset();
    }
}

TEST_F(Capture, APendingCaptureShowsNothingUntilItsAnswer) {
    struct Case {
        const char* name;
        CaptureEvent answer;
        bool escFirst;  // Esc before the answer
        bool active;    // tracking goes on, snapshot and overlay shown
        bool error;
    } cases[] = {
        {"picture there: snapshot, then the overlay", {true, CaptureProblem::Failed, {}}, false, true, false},
        {"refused: tracking ends with the reason", {false, CaptureProblem::Denied, {}}, false, false, true},
        {"no answer in time", {false, CaptureProblem::NoPortalAnswer, {}}, false, false, true},
        {"allowed only after the wait: asked to start again", {false, CaptureProblem::GrantedLater, {}}, false, false, true},
        {"an answer after Esc shows nothing", {true, CaptureProblem::Failed, {}}, true, false, false},
        {"a refusal after Esc says nothing", {false, CaptureProblem::Cancelled, {}}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        desk.captureResult = {CaptureState::Pending, CaptureProblem::Failed};
        Create();
        desk.cursor = {100, 50};
        form->BTNstartClick();
        form->TMmainTimer();
        EXPECT_TRUE(form->Tracking);
        EXPECT_FALSE(desk.desktopVisible);
        EXPECT_FALSE(desk.coordVisible);
        EXPECT_FALSE(desk.mainVisible) << "the main window stays out of the picture";
        if (c.escFirst) desk.Key(Key::Escape);
        desk.Clear();
        Deliver(desk, c.answer);
        if (c.active) {
            EXPECT_EQ(desk.log, (std::vector<std::string>{"ShowDesktopWindow", "SetCoordPosText 100, 50", "ShowCoordWindow",
                                                         "SetCoordGeometry 110 0 178 17",
                                                         "SetCoordGeometry 110 60 178 77"}));
            EXPECT_TRUE(form->Tracking);
            desk.Key(Key::Escape);
        }
        ExpectIdle();
        EXPECT_EQ(desk.errors.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_EQ(desk.errors[0], Message(text::CaptureRefused, c.answer.problem));
        }
        // A second answer to the same request is stale.
        desk.Clear();
        Deliver(desk, CaptureEvent{true, CaptureProblem::Failed, {}});
        EXPECT_EQ(desk.Count("ShowDesktopWindow"), 0u);
        form.reset();
    }
}

// KDE's portal answers 1 when the pictures folder it saves into is missing: the reason says so and
// names the folder on a line of its own.
TEST_F(Capture, AMissingPicturesFolderIsNamed) {
    const std::string t = text::CaptureProblemText(CaptureProblem::NoPicturesFolder);
    EXPECT_NE(t.find("画像フォルダー"), std::string::npos) << t;
    EXPECT_NE(t.find("ありません"), std::string::npos) << t;
    EXPECT_EQ(text::CaptureProblemText(CaptureProblem::NoPicturesFolder, ""), t);
    EXPECT_EQ(text::CaptureProblemText(CaptureProblem::NoPicturesFolder, "/home/u/Pictures"), t + "\n\n/home/u/Pictures");

    desk.captureResult = {CaptureState::Pending, CaptureProblem::Failed};
    Create();
    form->BTNstartClick();
    form->TMmainTimer();
    desk.Clear();
    Deliver(desk, CaptureEvent{false, CaptureProblem::NoPicturesFolder, "/home/u/画像"});
    EXPECT_EQ(desk.errors, (std::vector<std::string>{std::string(text::CaptureRefused) + "\n\n" + t + "\n\n/home/u/画像"}));
    EXPECT_EQ(desk.Count("ShowDesktopWindow"), 0u);
    ExpectIdle();
}

TEST_F(Capture, ALostCoverEndsTrackingAndSaysWhy) {
    for (CaptureProblem p : {CaptureProblem::CoverClosed, CaptureProblem::CompositorGone, CaptureProblem::CoverNotShown,
                             CaptureProblem::NoOutputs}) {
        SCOPED_TRACE(text::CaptureProblemText(p));
        Fresh();
        Create();
        StartActive();
        desk.Clear();
        Deliver(desk, CoverLostEvent{p});
        ExpectIdle();
        EXPECT_EQ(desk.errors, (std::vector<std::string>{Message(text::CoverLost, p)}));
        // Lost again, or lost when nothing is tracked: nothing more to say.
        desk.Clear();
        desk.errors.clear();
        Deliver(desk, CoverLostEvent{p});
        EXPECT_TRUE(desk.errors.empty());
        EXPECT_TRUE(desk.log.empty());
        form.reset();
    }
}

}  // namespace
}  // namespace lumivex::test
