#include <algorithm>
#include <numeric>

#include "ProgramFixture.h"
#include "core/Picture.h"

namespace lumivex::test {
namespace {

// The snapshot window on a 24 x 16 picture whose pixels are all different.
class RubberBand : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        desk.screenData.resize(24 * 16);
        std::iota(desk.screenData.begin(), desk.screenData.end(), 0x102030u);
        form = std::make_unique<TDesktopForm>(desk, 24, 16);
        form->SetBounds(0, 0, 24, 16);
        form->Show();
        clean = desk.pictureData;
        desk.Clear();
    }
    void TearDown() override {
        form.reset();
        ResetProgramState();
    }
    size_t Changed() const {
        size_t n = 0;
        for (size_t i = 0; i < clean.size(); ++i) n += desk.pictureData[i] != clean[i];
        return n;
    }
    // The picture as it should be with exactly one band r drawn.
    std::vector<uint32_t> WithBand(const Rect& r) const {
        std::vector<uint32_t> copy = clean;
        InvertDottedOutline({reinterpret_cast<uint8_t*>(copy.data()), 24, 16, 24 * 4}, r);
        return copy;
    }

    FakeDesktop desk;
    std::unique_ptr<TDesktopForm> form;
    std::vector<uint32_t> clean;
    const ShiftState held{true, false, false};
};

TEST_F(RubberBand, CaptureFillsThePictureFromTheCoveredArea) {
    EXPECT_EQ(desk.pictureData, desk.screenData);
    EXPECT_EQ(form->SnapshotRect, (Rect{0, 0, 24, 16}));
}

TEST_F(RubberBand, PressAndReleaseAtOnePointLeaveThePictureUnchanged) {
    form->PNTBmainMouseDown(MouseButton::Left, held, 5, 6);
    form->PNTBmainMouseUp(MouseButton::Left, {}, 5, 6);
    EXPECT_EQ(Changed(), 0u);
    EXPECT_EQ(form->DragStart, (Point{5, 6}));
    EXPECT_EQ(form->DragEnd, (Point{5, 6}));
}

TEST_F(RubberBand, DragShowsOneBandAndReleaseRemovesIt) {
    form->PNTBmainMouseDown(MouseButton::Left, held, 4, 3);
    form->PNTBmainMouseMove(held, 10, 9);
    form->PNTBmainMouseMove(held, 15, 12);
    EXPECT_EQ(desk.pictureData, WithBand({4, 3, 15, 12}));
    EXPECT_GT(Changed(), 0u);
    form->PNTBmainMouseUp(MouseButton::Left, {}, 15, 12);
    EXPECT_EQ(Changed(), 0u);
}

TEST_F(RubberBand, DragBackOverThePressPointStaysAProperRectangle) {
    form->PNTBmainMouseDown(MouseButton::Left, held, 12, 8);
    form->PNTBmainMouseMove(held, 20, 14);
    form->PNTBmainMouseMove(held, 3, 2);  // up and left of the press point
    EXPECT_EQ(desk.pictureData, WithBand({3, 2, 12, 8}));
    EXPECT_TRUE(desk.Has("DrawFocusRect 3 2 12 8"));
    form->PNTBmainMouseMove(held, 12, 1);  // removal redraws exactly the normalised rectangle
    EXPECT_EQ(desk.pictureData, WithBand({12, 1, 12, 8}));
    EXPECT_EQ(Changed(), 0u) << "a zero-width band shows nothing";
    form->PNTBmainMouseUp(MouseButton::Left, {}, 12, 1);
    EXPECT_EQ(Changed(), 0u);
}

TEST_F(RubberBand, OtherButtonsChangeNothing) {
    form->PNTBmainMouseDown(MouseButton::Left, held, 2, 2);
    form->PNTBmainMouseMove(held, 8, 8);
    const auto before = desk.pictureData;
    desk.Clear();
    for (MouseButton b : {MouseButton::Right, MouseButton::Middle}) {
        form->PNTBmainMouseDown(b, {}, 20, 10);
        form->PNTBmainMouseUp(b, {}, 21, 11);
    }
    form->PNTBmainMouseMove({false, true, false}, 22, 13);
    form->PNTBmainMouseMove({false, false, true}, 23, 14);
    EXPECT_EQ(desk.pictureData, before);
    EXPECT_EQ(form->DragStart, (Point{2, 2}));
    EXPECT_EQ(form->DragEnd, (Point{8, 8}));
    EXPECT_TRUE(desk.log.empty());
}

TEST_F(RubberBand, EachDrawSendsItsOutlineToTheScreen) {
    form->PNTBmainMouseDown(MouseButton::Left, held, 2, 2);
    desk.Clear();
    form->PNTBmainMouseMove(held, 10, 7);
    EXPECT_EQ(desk.log, (std::vector<std::string>{
                            "DrawFocusRect 2 2 2 2",  // the empty band of the press: nothing to send
                            "DrawFocusRect 2 2 10 7", "InvalidateDesktopRect 2 2 10 3", "InvalidateDesktopRect 2 6 10 7",
                            "InvalidateDesktopRect 2 3 3 6", "InvalidateDesktopRect 9 3 10 6"}));
}

TEST_F(RubberBand, NewCaptureShowsNoOldBand) {
    form->PNTBmainMouseDown(MouseButton::Left, held, 1, 1);
    form->PNTBmainMouseMove(held, 9, 9);
    form->Hide();  // Esc with the button held: the band stays in the picture
    EXPECT_GT(Changed(), 0u);
    form->Show();
    EXPECT_EQ(Changed(), 0u);
    EXPECT_EQ(form->DragStart, (Point{1, 1})) << "points stay until the next press";
    EXPECT_EQ(form->DragEnd, (Point{9, 9}));
}

// A left press that lands on the overlay (it covers the hot spot, or it is clamped under the
// cursor in a corner) holds the mouse on the overlay until the release: the snapshot gets neither
// the press nor the drag, so no band starts and the last one's points stay.
class OverlayPress : public ProgramTest {};

TEST_F(OverlayPress, HoldsTheMouseUntilTheReleaseAndLeavesTheBandAlone) {
    Create();
    StartActive();
    DesktopForm->PNTBmainMouseDown(MouseButton::Left, {true, false, false}, 20, 30);
    DesktopForm->PNTBmainMouseMove({true, false, false}, 40, 50);
    DesktopForm->PNTBmainMouseUp(MouseButton::Left, {}, 40, 50);
    desk.Clear();

    for (MouseButton other : {MouseButton::Right, MouseButton::Middle}) {
        CoordForm->MouseDown(other);
        CoordForm->MouseUp(other);
    }
    EXPECT_TRUE(desk.log.empty()) << "only the left button holds the mouse";

    CoordForm->MouseDown(MouseButton::Left);
    EXPECT_TRUE(CoordForm->HoldsMouse());
    EXPECT_TRUE(desk.coordHoldsMouse);
    CoordForm->MouseDown(MouseButton::Left);  // a second press while held asks nothing more
    CoordForm->MouseUp(MouseButton::Right);
    EXPECT_TRUE(desk.coordHoldsMouse) << "only the left release lets go";
    CoordForm->MouseUp(MouseButton::Left);
    EXPECT_FALSE(desk.coordHoldsMouse);
    EXPECT_EQ(desk.log, (std::vector<std::string>{"SetCoordMouseHold 1", "SetCoordMouseHold 0"}));
    EXPECT_EQ(DesktopForm->DragStart, (Point{20, 30}));
    EXPECT_EQ(DesktopForm->DragEnd, (Point{40, 50}));
}

TEST_F(OverlayPress, EscWhileHeldLetsGoOfTheMouse) {
    Create();
    StartActive();
    CoordForm->MouseDown(MouseButton::Left);
    desk.Clear();
    desk.Key(Key::Escape);
    EXPECT_FALSE(desk.coordHoldsMouse) << "a hidden overlay must not keep the mouse";
    EXPECT_FALSE(CoordForm->HoldsMouse());
    EXPECT_LT(std::find(desk.log.begin(), desk.log.end(), "SetCoordMouseHold 0"),
              std::find(desk.log.begin(), desk.log.end(), "HideCoordWindow"));
    CoordForm->MouseUp(MouseButton::Left);  // the release, after the overlay went
    EXPECT_EQ(desk.Count("SetCoordMouseHold"), 1u);
}

TEST(NormalizeRect, SwapsOnlyReversedEdges) {
    struct Case {
        Rect in, out;
    } cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}},
        {{3, 2, 1, 4}, {1, 2, 3, 4}},
        {{1, 4, 3, 2}, {1, 2, 3, 4}},
        {{3, 4, 1, 2}, {1, 2, 3, 4}},
        {{5, 5, 5, 5}, {5, 5, 5, 5}},
        {{-1, 0, -9, 0}, {-9, 0, -1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(TDesktopForm::NormalizeRect(c.in), c.out);
}

}  // namespace
}  // namespace lumivex::test
