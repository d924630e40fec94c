// The overlay after real pointer moves: its place on each of two monitors, its size, its panels
// and the texts it shows, compared with Qt's rendering of the expected text.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/Layout.h"

namespace lumivex::e2e {
namespace {

constexpr Rgb kTopPanel{255, 255, 150};
constexpr Rgb kBottomPanel{192, 220, 192};
constexpr int kOne = layout::CoordLineHeight;
constexpr int kTwo = layout::CoordTwoLineHeight;

class OverlayTest : public ProgramTest {
protected:
    void StartTrackingOn(XServer::Options options) {
        StartServer(std::move(options));
        LaunchAndWaitMain();
        if (HasFatalFailure()) return;
        ClickStartButton();
        WaitTracking();
    }

    // The line at rows [top, top + 17) of the overlay shows text on its panel colour, starting
    // right of the label's left margin, with the same pixels as Qt's rendering of the text.
    void ExpectLine(const Image& overlay, int top, Rgb panel, const std::string& text, const std::string& tag) {
        SCOPED_TRACE(tag + ": \"" + text + "\"");
        const Geometry line{0, top, overlay.width, kOne};
        const Geometry ink = InkBounds(overlay, line, panel);
        ASSERT_GT(ink.width, 0) << "no text on the panel";
        EXPECT_GE(ink.x, layout::CoordLabelLeft - 1);
        EXPECT_GE(ink.y, top + layout::CoordLabelTop - 1);
        EXPECT_LE(ink.y + ink.height, top + kOne);
        // Everything but the text is the panel's colour.
        const int inked = ink.width * ink.height;
        EXPECT_LE(CountNot(overlay, line, panel), inked);
        EXPECT_EQ(CountNot(overlay, {0, top, ink.x, kOne}, panel), 0);
        const Image expected = RenderTextInk(text, panel);
        const Image actual = overlay.Crop(ink);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
        if (actual.width == expected.width && actual.height == expected.height) {
            EXPECT_EQ(CountDifferent(actual, expected, 8), 0);
        }
    }

    // The line at rows [top, top + 17) shows text as ExpectLine wants it.
    static bool LineShows(const Image& overlay, int top, Rgb panel, const std::string& text) {
        if (overlay.height < top + kOne) return false;
        const Geometry line{0, top, overlay.width, kOne};
        const Geometry ink = InkBounds(overlay, line, panel);
        if (ink.width == 0 || ink.x < layout::CoordLabelLeft - 1 || ink.y < top + layout::CoordLabelTop - 1) return false;
        const Image expected = RenderTextInk(text, panel);
        const Image actual = overlay.Crop(ink);
        return actual.width == expected.width && actual.height == expected.height &&
               CountDifferent(actual, expected, 8) == 0 && CountNot(overlay, {0, top, ink.x, kOne}, panel) == 0;
    }

    Image GrabOverlay() { return GrabRoot(Dpy(), OverlayGeometry()); }

    struct Line {
        int top;
        Rgb panel;
        std::string text;
    };
    // The overlay on screen once it shows these lines: the program paints them after it has set
    // the window's new size. The last grab when it never does (ExpectLine then says why).
    Image GrabOverlayShowing(const std::vector<Line>& lines) {
        Image shown;
        WaitUntil([&] {
            shown = GrabOverlay();
            for (const Line& l : lines)
                if (!LineShows(shown, l.top, l.panel, l.text)) return false;
            return true;
        });
        return shown;
    }
};

// The first show of the program's life has the layout's width and the cursor + offset place; the
// first move fits the width to the text, and the next run's first show keeps that width.
TEST_F(OverlayTest, FirstShowKeepsDesignWidthUntilTheFirstMove) {
    StartTrackingOn({});
    if (HasFatalFailure()) return;
    const auto [px, py] = In().Pointer();
    // Shown first, then placed: wait for the place.
    const Geometry first{px + 10, py + 10, layout::CoordDesignWidth, kOne};
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry() == first; }, 5s)) << ToString(OverlayGeometry());
    // The whole geometry is awaited: the pointer may already be at x 300 from an earlier test.
    const int w = TextWidth("300, 200") + layout::CoordWidthMargin;
    Geometry g = MoveAndWaitOverlay(300, 200, [&](const Geometry& o) { return o == Geometry{310, 210, w, kOne}; });
    EXPECT_EQ(g, (Geometry{310, 210, w, kOne}));

    // The next run starts with the width the last move left.
    EscAndWaitIdle();
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    const auto [qx, qy] = In().Pointer();
    const Geometry next{qx + 10, qy + 10, w, kOne};
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry() == next; }, 5s)) << ToString(OverlayGeometry());
}

// The overlay stays on top of ordinary windows, also of one raised over the snapshot after the
// start: once the pointer moves, the overlay is above it again.
TEST_F(OverlayTest, StaysAboveAWindowRaisedAfterTheStart) {
    StartTrackingOn({});
    if (HasFatalFailure()) return;
    TestWindow& other = AddWindow({400, 300, 200, 150}, 0x606060);
    other.Raise();
    ASSERT_GT(StackingIndex(Dpy(), other.Id()), StackingIndex(Dpy(), Overlay()));
    Geometry g = MoveAndWaitOverlay(430, 320, [](const Geometry& o) { return o.x == 440 && o.y == 330; });
    ASSERT_EQ(g.x, 440);
    EXPECT_TRUE(WaitUntil([&] { return StackingIndex(Dpy(), Overlay()) > StackingIndex(Dpy(), other.Id()); }, 3s))
        << "the overlay stays below a window raised after it";
    // And it shows on screen: its top panel's colour at its place.
    EXPECT_TRUE(WaitUntil([&] { return GrabRoot(Dpy(), g).At(1, 1) == kTopPanel; })) << "the overlay is not on screen";
    EscAndWaitIdle();
}

struct Placement {
    const char* name;
    int px, py;
    bool held;      // button 1 held (two lines)
    int rightEdge;  // monitor edge the overlay is pulled back from, 0: none
    int bottomEdge;
};

void PrintTo(const Placement& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public OverlayTest, public ::testing::WithParamInterface<std::vector<Placement>> {};

// Each row is a real move; the overlay's left/top are cursor + (10, 10), pulled back from the
// right/bottom edge of the monitor that holds the cursor (or the nearest one).
TEST_P(PlacementTest, OverlayFollowsAndStaysInsideTheCursorsMonitor) {
    StartTrackingOn(XServer::TwoMonitors());
    if (HasFatalFailure()) return;
    bool pressed = false;
    for (const Placement& c : GetParam()) {
        SCOPED_TRACE(c.name);
        if (c.held && !pressed) {
            In().MoveTo(c.px - 5, c.py - 5);
            In().ButtonDown(1);
            pressed = true;
            EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == kTwo; })) << "press: not two lines";
        }
        const int w = TextWidth(Coord(c.px, c.py)) + layout::CoordWidthMargin;
        const int h = c.held ? kTwo : kOne;
        const Geometry want{c.rightEdge ? c.rightEdge - w : c.px + 10, c.bottomEdge ? c.bottomEdge - h : c.py + 10, w, h};
        Geometry g = MoveAndWaitOverlay(c.px, c.py, [&](const Geometry& o) { return o == want; });
        EXPECT_EQ(g, want) << "got " << ToString(g) << ", want " << ToString(want);
    }
    if (pressed) {
        In().ButtonUp(1);
        EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == kOne; })) << "release: not one line";
    }
    Shot("end");
}

INSTANTIATE_TEST_SUITE_P(
    Lumivex, PlacementTest,
    ::testing::Values(
        std::vector<Placement>{
            {"inside LEFT", 200, 300, false, 0, 0},
            {"LEFT's last column: pulled back from x=1280", 1279, 400, false, 1280, 0},
            {"RIGHT's first column: free", 1280, 400, false, 0, 0},
            {"RIGHT's bottom-right pixel: both edges", 2303, 767, false, 2304, 768},
            {"LEFT's last row", 600, 799, false, 0, 800},
            {"below RIGHT, in no monitor: nearest is RIGHT", 1500, 790, false, 0, 768},
        },
        std::vector<Placement>{
            {"held, inside LEFT", 400, 300, true, 0, 0},
            {"held, LEFT's bottom", 1000, 790, true, 0, 800},
            {"held, RIGHT's bottom", 2000, 760, true, 0, 768},
            {"held, RIGHT's right edge", 2303, 100, true, 2304, 0},
        }),
    [](const auto& param) { return param.index == 0 ? std::string("OneLine") : std::string("TwoLinesHeld"); });

struct Drag {
    int fromX, fromY, toX, toY;
};

void PrintTo(const Drag& d, std::ostream* os) {
    *os << "(" << d.fromX << "," << d.fromY << ")->(" << d.toX << "," << d.toY << ")";
}

class OverlayTextTest : public OverlayTest, public ::testing::WithParamInterface<Drag> {};

// The position line, and with the button held the distance line: "0, 0" at the press, then the
// unsigned distance from the press point; back to one line on release.
TEST_P(OverlayTextTest, ShowsPositionAndDistanceTexts) {
    const Drag d = GetParam();
    StartTrackingOn({});
    if (HasFatalFailure()) return;

    In().MoveTo(d.fromX, d.fromY);
    ASSERT_TRUE(WaitUntil([&] { return OverlayGeometry().x == d.fromX + 10; }));
    Image one = GrabOverlayShowing({{0, kTopPanel, Coord(d.fromX, d.fromY)}});
    ASSERT_EQ(one.height, kOne);
    ExpectLine(one, 0, kTopPanel, Coord(d.fromX, d.fromY), "before the press");

    In().ButtonDown(1);
    ASSERT_TRUE(WaitUntil([&] { return OverlayGeometry().height == kTwo; }));
    Image pressed = GrabOverlayShowing({{0, kTopPanel, Coord(d.fromX, d.fromY)}, {kOne, kBottomPanel, "0, 0"}});
    ExpectLine(pressed, 0, kTopPanel, Coord(d.fromX, d.fromY), "press, top");
    ExpectLine(pressed, kOne, kBottomPanel, "0, 0", "press, bottom");

    const int w = TextWidth(Coord(d.toX, d.toY)) + layout::CoordWidthMargin;
    Geometry g = MoveAndWaitOverlay(d.toX, d.toY, [&](const Geometry& o) { return o.x == d.toX + 10 && o.width == w; });
    ASSERT_EQ(g, (Geometry{d.toX + 10, d.toY + 10, w, kTwo}));
    // The distance line is cut at the window's edge when wider than the position line: compare
    // only when it fits.
    const std::string dist = Coord(std::abs(d.toX - d.fromX), std::abs(d.toY - d.fromY));
    const bool distFits = TextWidth(dist) + layout::CoordLabelLeft + 1 < w;
    std::vector<Line> lines{{0, kTopPanel, Coord(d.toX, d.toY)}};
    if (distFits) lines.push_back({kOne, kBottomPanel, dist});
    Image moved = GrabOverlayShowing(lines);
    SaveArtifact(moved, "overlay-" + Coord(d.toX, d.toY));
    ExpectLine(moved, 0, kTopPanel, Coord(d.toX, d.toY), "moved, top");
    if (distFits) ExpectLine(moved, kOne, kBottomPanel, dist, "moved, bottom");

    In().ButtonUp(1);
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == kOne; }));
    EXPECT_EQ(CountNot(GrabOverlay(), {0, 0, w, kOne}, kTopPanel), CountNot(moved, {0, 0, w, kOne}, kTopPanel))
        << "the position line must stay as it was";
}

INSTANTIATE_TEST_SUITE_P(Lumivex, OverlayTextTest,
                         ::testing::Values(Drag{300, 200, 420, 260},   // right and down
                                           Drag{900, 700, 150, 30},    // left and up: no signs
                                           Drag{7, 5, 1009, 700}),     // short to long texts
                         [](const auto& param) { return "drag" + std::to_string(param.index); });

// The distance line counts from the press point, also when the drag ends far away, and the
// overlay's width follows only the position text.
TEST_F(OverlayTest, WidthFollowsOnlyThePositionText) {
    StartTrackingOn({});
    if (HasFatalFailure()) return;
    In().MoveTo(1270, 790);
    In().ButtonDown(1);
    // Near the origin the position text is short while the distance text is long.
    const int w = TextWidth("3, 4") + layout::CoordWidthMargin;
    Geometry g = MoveAndWaitOverlay(3, 4, [&](const Geometry& o) { return o.width == w; });
    EXPECT_EQ(g, (Geometry{13, 14, w, kTwo}));
    In().ButtonUp(1);
}

// A text with its line breaks shown as \r and \n, for the log.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
}

// The clipboard as another program reads it: xclip, its bytes exactly.
std::string ReadClipboard(XServer& x) {
    TempDir dir;
    const std::filesystem::path out = dir.Path() / "clipboard";
    Process::Options o;
    o.env = {{"DISPLAY", x.DisplayName()}};
    if (Run({"sh", "-c", "xclip -o -selection clipboard > '" + out.string() + "'"}, o, 10s) != 0) return "(no text)";
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys typed to the snapshot: Ctrl+C and Ctrl+Insert copy the overlay's text (two lines joined by
// LF while the button is held), arrows move the real pointer by one pixel (Shift: ten) and the
// overlay, the distance and the band follow the warp as they follow the mouse.
TEST_F(OverlayTest, KeysOnTheSnapshotCopyTheTextAndMoveThePointer) {
    constexpr uint32_t kBackdrop = 0x285078;
    StartServer(XServer::TwoMonitors());
    AddWindow({200, 150, 500, 400}, kBackdrop);
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    auto showsNow = [&](int x, int y) {
        return WaitUntil([&] { return LineShows(GrabOverlay(), 0, kTopPanel, Coord(x, y)); });
    };

    In().MoveTo(300, 200);
    ASSERT_TRUE(showsNow(300, 200));
    In().Chord({XK_Control_L}, XK_c);
    EXPECT_TRUE(WaitUntil([&] { return ReadClipboard(X()) == "300, 200"; })) << ReadClipboard(X());
    EXPECT_TRUE(TrackingVisible()) << "the copy ended tracking";

    SaveArtifact(GrabRoot(Dpy(), {290, 190, 120, 50}), "x11-nudge-before");
    In().Key(XK_Right);
    EXPECT_TRUE(showsNow(301, 200)) << "the overlay did not follow the right arrow";
    EXPECT_EQ(In().Pointer(), std::make_pair(301, 200));
    SaveArtifact(GrabRoot(Dpy(), {290, 190, 120, 50}), "x11-nudge-after");
    const struct {
        std::vector<unsigned long> modifiers;
        unsigned long key;
        int x, y;
    } steps[] = {
        {{}, XK_Down, 301, 201}, {{}, XK_Left, 300, 201}, {{}, XK_Up, 300, 200},
        {{XK_Shift_L}, XK_Down, 300, 210}, {{XK_Shift_R}, XK_Left, 290, 210}, {{XK_Shift_L}, XK_Right, 300, 210},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(Coord(s.x, s.y));
        In().Chord(s.modifiers, s.key);
        EXPECT_TRUE(showsNow(s.x, s.y));
        EXPECT_EQ(In().Pointer(), std::make_pair(s.x, s.y));
    }

    // A drag made with the arrows: the distance line and the band follow.
    In().ButtonDown(1);
    ASSERT_TRUE(WaitUntil([&] { return OverlayGeometry().height == kTwo; }));
    for (int i = 0; i < 6; ++i) In().Chord({XK_Shift_L}, XK_Right);
    for (int i = 0; i < 4; ++i) In().Chord({XK_Shift_L}, XK_Down);
    Image dragged = GrabOverlayShowing({{0, kTopPanel, Coord(360, 250)}, {kOne, kBottomPanel, "60, 40"}});
    ExpectLine(dragged, 0, kTopPanel, Coord(360, 250), "arrow drag, top");
    ExpectLine(dragged, kOne, kBottomPanel, "60, 40", "arrow drag, bottom");
    const Rgb inverted = Rgb::From(kBackdrop).Inverted();
    auto bandRow = [&](const Image& img, int y) {
        int n = 0;
        for (int x = 305; x < 355; ++x) n += img.At(x, y) == inverted;
        return n;
    };
    Image band;
    EXPECT_TRUE(WaitUntil([&] {
        band = GrabRoot(Dpy());
        return bandRow(band, 210) > 10 && bandRow(band, 249) > 10;
    })) << "no band from (300, 210) to (360, 250) on screen";
    SaveArtifact(band, "x11-arrow-drag-band");
    In().Chord({XK_Control_R}, XK_Insert);
    EXPECT_TRUE(WaitUntil([&] { return ReadClipboard(X()) == "360, 250\n60, 40"; })) << ReadClipboard(X());
    In().ButtonUp(1);

    // Across the seam of the two monitors, and held at the screen's right edge.
    In().MoveTo(1279, 300);
    ASSERT_TRUE(showsNow(1279, 300));
    In().Key(XK_Right);
    EXPECT_TRUE(showsNow(1280, 300));
    In().MoveTo(2300, 3);
    ASSERT_TRUE(showsNow(2300, 3));
    In().Chord({XK_Shift_L}, XK_Right);
    In().Chord({XK_Shift_L}, XK_Up);
    EXPECT_TRUE(WaitUntil([&] { return In().Pointer() == std::make_pair(2303, 0); }));
    EXPECT_TRUE(showsNow(2303, 0));

    // The copy outlives tracking.
    EscAndWaitIdle();
    const std::string kept = ReadClipboard(X());
    std::printf("clipboard after Esc, read by xclip: \"%s\"\n", Escaped(kept).c_str());
    EXPECT_EQ(kept, "360, 250\n60, 40");
}

}  // namespace
}  // namespace lumivex::e2e
