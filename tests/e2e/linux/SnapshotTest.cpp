// The snapshot: a frozen picture of the screen while tracking, and the dotted inverting band of a
// left-button drag drawn into that picture only.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include "core/Layout.h"

namespace lumivex::e2e {
namespace {

constexpr uint32_t kBackdrop = 0x285078;  // (40, 80, 120); inverted (215, 175, 135)
const Geometry kArea{200, 150, 500, 400};  // the backdrop window

class SnapshotTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        StartServer();
        backdrop_ = &AddWindow(kArea, kBackdrop);
    }

    void Start() {
        if (!app_) LaunchAndWaitMain();
        if (HasFatalFailure()) return;
        ClickStartButton();
        WaitTracking();
    }

    // Pixels of the backdrop area that differ from what is expected there: colour (the backdrop's), or
    // for points on the outline of band the dotted inversion. The overlay's rectangle is skipped.
    int Mismatches(const Image& screen, const std::optional<Geometry>& band, std::string* first = nullptr,
                   uint32_t colour = kBackdrop) {
        const bool overlayShown = WindowViewable(Dpy(), Overlay());
        const Geometry overlay = OverlayGeometry();
        const Rgb c = Rgb::From(colour);
        int n = 0;
        for (int y = kArea.y; y < kArea.y + kArea.height; ++y)
            for (int x = kArea.x; x < kArea.x + kArea.width; ++x) {
                if (overlayShown && overlay.Contains(x, y)) continue;
                Rgb want = c;
                if (band && band->Contains(x, y)) {
                    const bool edge = x == band->x || y == band->y || x == band->x + band->width - 1 ||
                                      y == band->y + band->height - 1;
                    if (edge && (x + y) % 2 == 0) want = c.Inverted();
                }
                if (screen.At(x, y) != want) {
                    if (n == 0 && first)
                        *first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                                 ToString(screen.At(x, y)) + ", want " + ToString(want);
                    ++n;
                }
            }
        return n;
    }

    TestWindow* backdrop_ = nullptr;
};

// A change on screen after the start does not show through; after Esc it does.
TEST_F(SnapshotTest, PictureStaysFrozenWhileTracking) {
    Start();
    if (HasFatalFailure()) return;
    backdrop_->SetColour(0xE0E020);
    // Make the snapshot paint the area again: it must paint its picture, not the live screen.
    ExposeArea(kArea);
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(GrabRoot(Dpy()), std::nullopt) == 0; }, 5s))
        << "the snapshot does not show the picture taken at the start";
    EscAndWaitIdle();
    EXPECT_TRUE(WaitUntil([&] { return CountNot(GrabRoot(Dpy()), kArea, Rgb::From(0xE0E020)) == 0; }))
        << "after Esc the live screen must show again";
}

// A drag leaves exactly the dotted outline from the press point to the pointer (the band of the
// earlier move is gone); it never reaches the real screen, and the next run's fresh picture has
// no trace of it, even when tracking ended while the button was still held.
struct DragPath {
    const char* name;
    int pressX, pressY;
    std::vector<std::pair<int, int>> moves;
};
void PrintTo(const DragPath& d, std::ostream* os) { *os << d.name; }

class BandTest : public SnapshotTest, public ::testing::WithParamInterface<DragPath> {};

TEST_P(BandTest, DragDrawsDottedBandThatTheNextRunDoesNotShow) {
    Start();
    if (HasFatalFailure()) return;
    const DragPath& path = GetParam();
    In().MoveTo(path.pressX, path.pressY);
    In().ButtonDown(1);
    for (auto [x, y] : path.moves) In().MoveTo(x, y);
    // Every path ends with the band from (300, 200) to (500, 350), right/bottom exclusive.
    const Geometry band{300, 200, 200, 150};
    std::string first;
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(GrabRoot(Dpy()), band) == 0; }))
        << Mismatches(GrabRoot(Dpy()), band, &first) << " pixels wrong, first " << first;
    Shot("band");

    In().Key(XK_Escape);  // still holding the button: the band stays in the old picture
    ASSERT_TRUE(WaitUntil([&] { return MainViewable() && !WindowViewable(Dpy(), Snapshot()); }));
    In().ButtonUp(1);
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(GrabRoot(Dpy()), std::nullopt) == 0; }))
        << "the band reached the real screen";

    // A new colour on screen: the next picture must show it, and nothing of the old band.
    constexpr uint32_t kNext = 0x50A050;
    backdrop_->SetColour(kNext);
    Start();
    if (HasFatalFailure()) return;
    // The hooks missed the release: the overlay comes back two lines high.
    EXPECT_EQ(OverlayGeometry().height, layout::CoordTwoLineHeight);
    ExposeArea(kArea);
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(GrabRoot(Dpy()), std::nullopt, nullptr, kNext) == 0; }, 5s))
        << "the new picture is not the screen at the new start: "
        << Mismatches(GrabRoot(Dpy()), std::nullopt, &first, kNext) << " pixels wrong, first " << first;
    Shot("second-run");
    In().Click(600, 500);
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == layout::CoordLineHeight; }));
    EscAndWaitIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Lumivex, BandTest,
    ::testing::Values(DragPath{"RightDown", 300, 200, {{420, 300}, {500, 350}}},
                      // Crossing back over the press point: still a proper rectangle, and the
                      // band of the first move is removed exactly.
                      DragPath{"CrossBackLeftUp", 500, 350, {{600, 450}, {300, 200}}}),
    [](const auto& param) { return std::string(param.param.name); });

// A left drag that was released, a click without a move and a right-button drag all leave the
// picture on screen as it was.
TEST_F(SnapshotTest, ReleasedAndNonLeftDragsLeaveThePictureClean) {
    Start();
    if (HasFatalFailure()) return;
    In().MoveTo(250, 180);
    In().ButtonDown(1);
    In().MoveTo(400, 330);
    In().ButtonUp(1);  // the release removes the band
    In().Click(350, 250);  // an empty band drawn twice
    In().MoveTo(320, 220);
    In().ButtonDown(3);
    In().MoveTo(480, 380);
    In().ButtonUp(3);
    In().MoveTo(650, 520);  // a last move for the program to catch up with
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().x == 660; }));
    ExposeArea(kArea);  // the whole picture on screen, not only what was repainted
    std::string first;
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(GrabRoot(Dpy()), std::nullopt) == 0; }, 5s))
        << Mismatches(GrabRoot(Dpy()), std::nullopt, &first) << " pixels wrong, first " << first;
    EscAndWaitIdle();
}

// With no offset the overlay covers the hot spot: a press lands on it, not on the snapshot, so no
// band starts, while the global hook still switches the overlay to two lines.
TEST_F(SnapshotTest, PressOnTheOverlayStartsNoBand) {
    WriteIni("[Setting]\r\nDposx=0\r\nDposy=0\r\n");
    Start();
    if (HasFatalFailure()) return;
    In().MoveTo(300, 200);
    ASSERT_TRUE(WaitUntil([&] { return OverlayGeometry().x == 300 && OverlayGeometry().y == 200; }));
    In().ButtonDown(1);
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == layout::CoordTwoLineHeight; }));
    In().MoveTo(420, 300);
    In().MoveTo(500, 350);
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().x == 500; }));
    ExposeArea(kArea);  // the whole picture on screen, not only what was repainted
    std::string first;
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(GrabRoot(Dpy()), std::nullopt) == 0; }, 5s))
        << "a band was drawn: " << Mismatches(GrabRoot(Dpy()), std::nullopt, &first) << " pixels, first " << first;
    In().ButtonUp(1);
    EscAndWaitIdle();
}

}  // namespace
}  // namespace lumivex::e2e
