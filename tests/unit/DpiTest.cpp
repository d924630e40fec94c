// Scaled and mixed-DPI desktops: the one scale rule, the overlay's sizes per DPI, and tracking
// across monitors of different DPI. The fake measures text at charWidth scaled by the overlay's DPI.
#include "core/Layout.h"
#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

MonitorHandle H(uintptr_t v) { return MonitorHandle{v}; }

TEST(ScaleRule, RoundsToTheNearestPixelHalvesAwayFromZero) {
    struct Case {
        int value, dpi, scaled;
    } cases[] = {
        {68, 96, 68},   {17, 96, 17},   {0, 144, 0},     {17, 144, 26},  // 25.5
        {13, 144, 20},  // 19.5
        {5, 144, 8},    // 7.5
        {2, 120, 3},    // 2.5
        {11, 120, 14},  // 13.75
        {13, 120, 16},  // 16.25
        {187, 144, 281},  // 280.5: the settings dialog's client width
        {-3, 144, -5},  // -4.5
        {-1280, 120, -1600}, {40, 192, 80},   {1, 72, 1},  // 0.75
    };
    for (const Case& c : cases)
        EXPECT_EQ(layout::Scale(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
    EXPECT_EQ(layout::Scale(layout::Box{8, 2, 55, 13}, 144), (layout::Box{12, 3, 83, 20}));
}

TEST(ScaleRule, OverlayMetricsPerDpi) {
    struct Case {
        int dpi, font, line, twoLines, margin;
        layout::Box label;  // left, top, (width follows the text), height
        int designWidth;
    } cases[] = {
        {96, 11, 17, 34, 13, {8, 2, 0, 13}, 68},
        {120, 14, 21, 42, 16, {10, 3, 0, 16}, 85},
        {144, 17, 26, 52, 20, {12, 3, 0, 20}, 102},
        {192, 22, 34, 68, 26, {16, 4, 0, 26}, 136},
        {0, 11, 17, 34, 13, {8, 2, 0, 13}, 68},  // no DPI reported: the design density
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const layout::CoordMetrics m = layout::CoordMetricsFor(c.dpi);
        EXPECT_EQ(m.FontHeight, c.font);
        EXPECT_EQ(m.LineHeight, c.line);
        EXPECT_EQ(m.TwoLineHeight, c.twoLines);
        EXPECT_EQ(m.WidthMargin, c.margin);
        EXPECT_EQ(m.LabelLeft, c.label.Left);
        EXPECT_EQ(m.LabelTop, c.label.Top);
        EXPECT_EQ(m.LabelHeight, c.label.Height);
        EXPECT_EQ(m.DesignWidth, c.designWidth);
        // The label fits its line with room below it at every DPI.
        EXPECT_LT(m.LabelTop + m.LabelHeight, m.LineHeight);
    }
}

// A (0, 0, 1920, 1080) at 96 is primary; B (1920, 0, 4480, 1440) at 144 on its right; C
// (-1280, 0, 0, 1024) at 120 on its left. Offset (10, 10): 10 on A, 15 on B, 13 (12.5) on C.
class MixedDpi : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        desk.virtualScreen = {-1280, 0, 4480, 1440};
        desk.monitors = {{H(0xA), {0, 0, 1920, 1080}, 96},
                         {H(0xB), {1920, 0, 4480, 1440}, 144},
                         {H(0xC), {-1280, 0, 0, 1024}, 120}};
    }
    // Width the fake gives a text at a DPI, plus the margin there: the width rule.
    static int Fitted(const std::string& text, int dpi) {
        return static_cast<int>(text.size()) * layout::Scale(6, dpi) + layout::CoordMetricsFor(dpi).WidthMargin;
    }
    void Move(Point pt) { desk.Mouse(MouseAction::Move, pt); }
};

TEST_F(MixedDpi, MonitorEntriesCarryTheirDpi) {
    desk.monitors.push_back({H(0xD), {4480, 0, 4500, 20}, 0});  // a DPI the system could not tell
    desk.virtualScreen = {-1280, 0, 4500, 1440};
    Create();
    ASSERT_EQ(form->MonitorCount, 4);
    EXPECT_EQ(form->Monitors[0].Dpi, 96);
    EXPECT_EQ(form->Monitors[1].Dpi, 144);
    EXPECT_EQ(form->Monitors[2].Dpi, 120);
    EXPECT_EQ(form->Monitors[3].Dpi, 96);
    EXPECT_EQ(CoordForm->Dpi(), 96) << "the overlay starts at the primary monitor's DPI";
}

// Every move takes the sizes of the monitor under the cursor; the texts are the raw hook points.
TEST_F(MixedDpi, OverlayTakesTheSizesOfTheMonitorUnderTheCursor) {
    struct Case {
        Point pt;
        bool held;
        int dpi;
        Rect overlay;  // expected bounds
    } cases[] = {
        {{100, 100}, false, 96, {110, 110, 110 + Fitted("100, 100", 96), 127}},
        {{2000, 100}, false, 144, {2015, 115, 2015 + Fitted("2000, 100", 144), 141}},
        {{2000, 100}, true, 144, {2015, 115, 2015 + Fitted("2000, 100", 144), 167}},
        {{-600, 500}, false, 120, {-587, 513, -587 + Fitted("-600, 500", 120), 534}},
        {{-600, 500}, true, 120, {-587, 513, -587 + Fitted("-600, 500", 120), 555}},
        {{1900, 10}, true, 96, {1920 - Fitted("1900, 10", 96), 20, 1920, 54}},  // A's right edge
        // B's right and bottom edges, with B's width and heights.
        {{4470, 1435}, false, 144, {4480 - Fitted("4470, 1435", 144), 1414, 4480, 1440}},
        {{4470, 1435}, true, 144, {4480 - Fitted("4470, 1435", 144), 1388, 4480, 1440}},
        // C has negative coordinates; its right edge is 0.
        {{-20, 1010}, false, 120, {-Fitted("-20, 1010", 120), 1003, 0, 1024}},
    };
    Create();
    StartActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(CoordText(c.pt.X, c.pt.Y) + (c.held ? " held" : ""));
        desk.Mouse(c.held ? MouseAction::Press : MouseAction::Release, c.pt, MouseButton::Left);
        Move(c.pt);
        EXPECT_EQ(CoordForm->Dpi(), c.dpi);
        EXPECT_EQ(desk.coordMetrics.Dpi, c.dpi) << "the window is laid out for another DPI";
        EXPECT_EQ(desk.coordPosText, CoordText(c.pt.X, c.pt.Y));
        EXPECT_EQ(desk.coordGeometry, c.overlay) << Str(desk.coordGeometry);
    }
}

// The monitor is found first, then the DPI is set, then the text is measured at that DPI and the
// size follows before the overlay is placed; staying on one monitor lays nothing out again.
TEST_F(MixedDpi, MoveOntoAnotherDpiSetsItBeforeTextSizeAndPlace) {
    Create();
    StartActive();
    Move({1600, 100});
    Move({1700, 100});
    EXPECT_EQ(desk.Count("SetCoordDpi"), 0u) << "no DPI change on one monitor";
    desk.Clear();
    Move({1920, 100});
    const int w = Fitted("1920, 100", 144);
    EXPECT_EQ(desk.log, (std::vector<std::string>{
                            "SetCoordDpi 144", "SetCoordPosText 1920, 100",
                            // width, then height, then left and top
                            "SetCoordGeometry 1710 110 " + std::to_string(1710 + w) + " 127",
                            "SetCoordGeometry 1710 110 " + std::to_string(1710 + w) + " 136",
                            "SetCoordGeometry 1935 110 " + std::to_string(1935 + w) + " 136",
                            "SetCoordGeometry 1935 115 " + std::to_string(1935 + w) + " 141",
                            "SetCoordSizeText 1920, 100"}));
    desk.Clear();
    Move({1919, 100});
    EXPECT_EQ(desk.Count("SetCoordDpi 96"), 1u);
    EXPECT_EQ(CoordForm->Height(), 17);
}

// A press on A gives A's two lines; the drag onto B takes B's two-line height and the distance
// stays in device pixels.
TEST_F(MixedDpi, PressOnADragOntoBGivesTheTwoLinesOfB) {
    Create();
    StartActive();
    Move({1800, 300});
    desk.Mouse(MouseAction::Press, {1800, 300}, MouseButton::Left);
    EXPECT_EQ(CoordForm->Height(), 34);
    Move({2400, 500});
    EXPECT_EQ(CoordForm->Height(), 52);
    EXPECT_EQ(desk.coordSizeText, "600, 200");
    desk.Mouse(MouseAction::Release, {2400, 500}, MouseButton::Left);
    EXPECT_EQ(CoordForm->Height(), 26);
}

// The offset is kept in 96-dpi units and scaled by the DPI of the cursor's monitor.
TEST_F(MixedDpi, OffsetIsScaledByTheMonitorUnderTheCursor) {
    struct Case {
        Point offset, pt, place;
    } cases[] = {
        {{40, 0}, {100, 100}, {140, 100}},      // A: as stored
        {{40, 0}, {2000, 100}, {2060, 100}},    // B: 60
        {{40, 0}, {-1000, 100}, {-950, 100}},   // C: 50
        {{0, 25}, {2000, 100}, {2000, 138}},    // B: 37.5 rounds to 38
        {{3, 3}, {-1000, 100}, {-996, 104}},    // C: 3.75 rounds to 4
        {{0, 0}, {2000, 100}, {2000, 100}},
    };
    Create();
    StartActive();
    for (const Case& c : cases) {
        SCOPED_TRACE(CoordText(c.pt.X, c.pt.Y));
        form->DisplayOffset = c.offset;
        Move(c.pt);
        EXPECT_EQ(CoordForm->Left(), c.place.X);
        EXPECT_EQ(CoordForm->Top(), c.place.Y);
    }
    EXPECT_EQ(form->DisplayOffset, (Point{0, 0})) << "the stored offset itself is never scaled";
}

// The tick sets the text at the overlay's old DPI; placed on B the overlay takes B's DPI and the
// same text is measured again, so the width fits the font actually shown.
TEST_F(MixedDpi, TickOnAnotherDpiMeasuresTheSameTextAgain) {
    Create();
    desk.cursor = {3000, 500};
    form->BTNstartClick();
    desk.Clear();
    form->TMmainTimer();
    EXPECT_EQ(desk.Count("SetCoordPosText"), 1u) << "the text is set once";
    EXPECT_EQ(desk.Count("SetCoordDpi 144"), 1u);
    EXPECT_EQ(CoordForm->Width(), Fitted("3000, 500", 144));
    EXPECT_EQ(CoordForm->Height(), 26);
    EXPECT_EQ(CoordForm->Left(), 3015);
    EXPECT_EQ(CoordForm->Top(), 515);
}

// A point outside every monitor, whose nearest monitor is not in the table: the overlay keeps its
// DPI, and that DPI scales the offset.
TEST_F(MixedDpi, NoMonitorKeepsTheOverlaysDpi) {
    desk.nearestMonitor = H(0xF);
    Create();
    StartActive();
    Move({2000, 100});
    desk.Clear();
    Move({5000, 2000});
    EXPECT_EQ(desk.Count("SetCoordDpi"), 0u);
    EXPECT_EQ(CoordForm->Left(), 5015);
    EXPECT_EQ(CoordForm->Top(), 2015);
    EXPECT_EQ(CoordForm->Height(), 26);
}

// A desktop at one uniform 144: the overlay is made at 144, its first show has the design width
// scaled, and the first move fits it to the text.
TEST_F(MixedDpi, UniformScaledDesktopStartsAtItsDpi) {
    desk.virtualScreen = {0, 0, 1920, 1080};
    desk.monitors = {{H(0xA), {0, 0, 1920, 1080}, 144}};
    Create();
    EXPECT_EQ(desk.coordMetrics.Dpi, 144);
    EXPECT_EQ(CoordForm->Height(), 26);
    desk.cursor = {300, 200};
    form->BTNstartClick();
    form->TMmainTimer();
    EXPECT_EQ(desk.Count("SetCoordDpi"), 0u);
    EXPECT_EQ(desk.coordGeometry, (Rect{315, 215, 315 + 102, 241}));
    Move({640, 320});
    EXPECT_EQ(desk.coordPosText, "640, 320");
    EXPECT_EQ(desk.coordGeometry, (Rect{655, 335, 655 + Fitted("640, 320", 144), 361}));
}

}  // namespace
}  // namespace lumivex::test
