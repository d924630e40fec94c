// Tracking under Wine: start and Esc, input that still reaches other programs, the overlay that
// follows the real cursor, and the frozen snapshot with its rubber band.
#include <X11/keysym.h>

#include <algorithm>
#include <thread>

#include "core/Layout.h"
#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

using TrackingTest = LumivexWineTest;


// The button and the menu's start item both start tracking: the main window goes at once, after
// the delay the snapshot covers the whole screen under the topmost overlay and is the active
// window; Esc brings the main window back, active again, and hides both. Tracking starts again as
// often as wanted.
TEST_F(TrackingTest, StartCommandsAndEscSwitchBetweenMainWindowAndTrackingWindows) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    for (const char* how : {"button", "menu item", "button"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "button")
            ClickControl(main->hwnd, text::StartButton);
        else
            MenuCommand(main->hwnd, XK_s);
        EXPECT_TRUE(WaitMain(false)) << "the main window stayed visible";
        ASSERT_TRUE(WaitTracking());
        auto desk = probe_->TopLevel("TDesktopForm", text::DesktopCaption).at(0);
        auto coord = probe_->TopLevel("TCoordForm", text::CoordCaption).at(0);
        EXPECT_EQ(desk.rect, (Box{0, 0, kScreenWidth, kScreenHeight}));
        EXPECT_FALSE(desk.topmost);
        EXPECT_TRUE(coord.topmost);
        auto active = [&](uintptr_t hwnd) {
            return e2e::WaitUntil([&] {
                auto fg = probe_->Foreground();
                return fg && fg->hwnd == hwnd;
            });
        };
        EXPECT_TRUE(active(desk.hwnd)) << "the snapshot is not the active window";
        input_->Key(XK_Escape);
        EXPECT_TRUE(WaitIdle()) << "Esc did not end tracking";
        EXPECT_TRUE(active(main->hwnd)) << "the main window did not get the focus back";
    }
}

// The hooks watch and never swallow: keys typed while tracking reach the focused window of another
// program, the Esc that ends tracking included.
TEST_F(TrackingTest, KeysStillReachTheFocusedWindowOfAnotherProgram) {
    // A topmost window of another program, open before tracking starts, stays above the snapshot;
    // with the pointer over it and the focus in it, the keys go to it.
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    uintptr_t keys = probe_->KeyWindow({600, 400, 900, 600});
    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());
    input_->MoveTo(750, 500);
    probe_->Activate(keys);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        auto fg = probe_->Foreground();
        return fg && fg->hwnd == keys &&
               e2e::CountNot(e2e::GrabRoot(x_->Dpy()), {610, 410, 100, 100}, e2e::Rgb::From(0xFFFFFF)) == 0;
    })) << "the other program's window is not on screen above the snapshot with the focus";
    input_->Key(XK_a);
    EXPECT_TRUE(e2e::WaitUntil([&] {
        auto k = probe_->Keys(keys);
        return std::find(k.begin(), k.end(), 0x41u) != k.end();
    })) << "the A key did not reach the focused window";
    EXPECT_TRUE(probe_->TopLevel("TDesktopForm", text::DesktopCaption).at(0).visible) << "A ended tracking";

    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle()) << "Esc typed into another program did not end tracking";
    EXPECT_TRUE(e2e::WaitUntil([&] {
        auto k = probe_->Keys(keys);
        return std::find(k.begin(), k.end(), 0x1Bu) != k.end();
    })) << "the Esc that ended tracking was swallowed";
}

// The overlay after real pointer moves: the text is the cursor position in screen pixels, the
// window sits at the cursor plus the offset (10, 10) scaled to the screen's DPI, is as wide as the
// text plus the margins and one line high (17 at 96 dpi, 26 at 144), two with the distance line
// while button 1 is held, and is pulled back against the screen's right and bottom edges with
// those sizes.
TEST_F(TrackingTest, OverlayFollowsTheCursorWithItsTextsSizeAndClamping) {
    ASSERT_TRUE(StartTracking());
    const int off = Offset(10);
    struct Move {
        int x, y;
        bool held;
        const char* what;
    };
    const Move moves[] = {
        {300, 200, false, "free"},
        {640, 320, false, "free"},
        {1015, 300, false, "right edge"},
        {500, 760, false, "bottom edge"},
        {1020, 765, false, "corner"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        input_->MoveTo(m.x, m.y);
        auto o = WaitOverlayText(CoordText(m.x, m.y), Line());
        ASSERT_TRUE(o) << "overlay did not follow to " << CoordText(m.x, m.y);
        EXPECT_TRUE(o->visible);
        int w = o->rect.Width();
        int left = m.x + off + w >= kScreenWidth ? kScreenWidth - w : m.x + off;
        int top = m.y + off + Line() >= kScreenHeight ? kScreenHeight - Line() : m.y + off;
        EXPECT_TRUE(WaitOverlayAt(CoordText(m.x, m.y), Line(), left, top));
    }

    // A drag: two lines with the distance from the press point, one line again after the release.
    input_->MoveTo(300, 200);
    ASSERT_TRUE(WaitOverlayText(CoordText(300, 200), Line()));
    input_->ButtonDown(1);
    auto o = WaitOverlayText(CoordText(300, 200), TwoLines());
    ASSERT_TRUE(o) << "the press did not make the overlay two lines high";
    EXPECT_EQ(o->size, "0, 0");
    input_->MoveTo(340, 260);
    o = WaitOverlayAt(CoordText(340, 260), TwoLines(), 340 + off, 260 + off);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->size, "40, 60");
    // The window takes its new place and size before it paints them: wait for the panels and
    // the text on screen.
    const e2e::Geometry line{o->rect.left, o->rect.top, o->rect.Width(), Line()};
    const e2e::Rgb ppos = e2e::Rgb::From(layout::PposColour), psize = e2e::Rgb::From(layout::PsizeColour);
    e2e::Image shot;
    e2e::WaitUntil([&] {
        shot = e2e::GrabRoot(x_->Dpy());
        const e2e::Geometry ink = e2e::InkBounds(shot, line, ppos);
        return shot.At(o->rect.left + 2, o->rect.top + 1) == ppos &&
               shot.At(o->rect.left + 2, o->rect.top + Line() + 1) == psize &&
               shot.At(o->rect.left + 2, o->rect.top + TwoLines() - 1) == psize && ink.width > 0 &&
               ink.x + ink.width >= o->posLabel.right - 3;
    });
    e2e::SaveArtifact(shot, "overlay-two-lines");
    EXPECT_EQ(shot.At(o->rect.left + 2, o->rect.top + 1), ppos);
    EXPECT_EQ(shot.At(o->rect.left + 2, o->rect.top + Line() + 1), psize);
    EXPECT_EQ(shot.At(o->rect.left + 2, o->rect.top + TwoLines() - 1), psize)
        << "the distance line is not as high as the position line";
    EXPECT_GT(e2e::CountNot(shot, line, ppos), 10) << "no text drawn on the position line";
    // The label is as wide as its text: the ink ends at the label's right edge, the right margin
    // inside the window's; the text is as high as the font of the screen's DPI.
    e2e::Geometry ink = e2e::InkBounds(shot, line, ppos);
    ASSERT_GT(ink.width, 0);
    EXPECT_GE(ink.x, o->rect.left + Scaled(layout::CoordLabelLeft));
    EXPECT_GE(ink.y, o->rect.top + Scaled(layout::CoordLabelTop));
    EXPECT_LE(ink.y + ink.height, o->rect.top + Line());
    // Digits fill about three quarters of the character height.
    EXPECT_GE(ink.height, FontHeight() * 6 / 10) << "the text is drawn in a smaller font";
    EXPECT_LE(ink.x + ink.width, o->posLabel.right);
    EXPECT_GE(ink.x + ink.width, o->posLabel.right - 3) << "the position label is wider than its text";

    input_->MoveTo(700, 760);  // held: clamped by the two-line height
    o = WaitOverlayText(CoordText(700, 760), TwoLines());
    ASSERT_TRUE(o);
    EXPECT_TRUE(WaitOverlayAt(CoordText(700, 760), TwoLines(), 700 + off, kScreenHeight - TwoLines()));
    EXPECT_EQ(o->size, "400, 560");
    input_->MoveTo(1020, 765);  // the bottom-right corner, still held
    o = WaitOverlayText(CoordText(1020, 765), TwoLines());
    ASSERT_TRUE(o);
    o = WaitOverlayAt(CoordText(1020, 765), TwoLines(), kScreenWidth - o->rect.Width(), kScreenHeight - TwoLines());
    ASSERT_TRUE(o);
    EXPECT_EQ(o->size, "720, 565");
    input_->ButtonUp(1);
    EXPECT_TRUE(WaitOverlayText(CoordText(1020, 765), Line())) << "the release left two lines";
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
}

// Pixels of a region that are not c (tolerance 0).
int Other(const e2e::Image& img, Box b, uint32_t c) {
    return e2e::CountNot(img, {b.left, b.top, b.Width(), b.Height()}, e2e::Rgb::From(c));
}

// The snapshot is the screen of the moment tracking began: a window that changes colour beneath it
// stays in its old colour on screen, also where the moving overlay uncovers it. A drag leaves the
// inverted dotted outline on screen while the button is held; the next run captures afresh, with
// the new colour and nothing of the old band.
TEST_F(TrackingTest, SnapshotIsFrozenShowsTheBandWhileHeldAndIsRetakenOnTheNextRun) {
    const uint32_t red = 0xFF0000, green = 0x00FF00;
    const Box area{560, 280, 860, 500};
    uintptr_t colour = probe_->ColourWindow(area, red);
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Other(e2e::GrabRoot(x_->Dpy()), area, red) == 0; }));

    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());
    // Sweep the overlay across the area so the snapshot has to repaint what it uncovers.
    for (int x = 570; x <= 840; x += 30) input_->MoveTo(x, 300 + (x - 570) / 2);
    input_->MoveTo(100, 600);
    probe_->SetColour(colour, green);
    ASSERT_TRUE(WaitOverlayTextIsAt(100, 600));
    // What the overlay uncovered is painted after it moved: wait for the area to show the picture.
    e2e::Image frozen;
    e2e::WaitUntil([&] { return Other(frozen = e2e::GrabRoot(x_->Dpy()), area, red) == 0; });
    e2e::SaveArtifact(frozen, "snapshot-frozen");
    EXPECT_EQ(Other(frozen, area, red), 0) << "the screen under the snapshot changed";

    // The band from (600, 320) to (760, 440): outline rows and columns partly inverted, the
    // inside untouched.
    input_->MoveTo(600, 320);
    input_->ButtonDown(1);
    input_->MoveTo(700, 400);
    input_->MoveTo(760, 440);
    ASSERT_TRUE(WaitOverlayTextIsAt(760, 440));
    const e2e::Rgb r = e2e::Rgb::From(red), inv = r.Inverted();
    auto banded = [&](const e2e::Image& img, bool horizontal, int fixed, int from, int to) {
        int inverted = 0, other = 0;
        for (int i = from; i < to; ++i) {
            e2e::Rgb p = horizontal ? img.At(i, fixed) : img.At(fixed, i);
            if (p == inv)
                ++inverted;
            else if (!(p == r))
                ++other;
        }
        return std::make_pair(inverted, other);
    };
    e2e::Image band;
    bool seen = e2e::WaitUntil([&] {
        band = e2e::GrabRoot(x_->Dpy());
        return banded(band, true, 320, 610, 750).first > 0;
    });
    e2e::SaveArtifact(band, "snapshot-band");
    ASSERT_TRUE(seen) << "no band on screen while the button is held";
    for (auto [horizontal, fixed, from, to, what] :
         {std::tuple{true, 320, 610, 750, "top"}, std::tuple{true, 439, 610, 750, "bottom"},
          std::tuple{false, 600, 330, 430, "left"}, std::tuple{false, 759, 330, 430, "right"}}) {
        SCOPED_TRACE(what);
        auto [inverted, other] = banded(band, horizontal, fixed, from, to);
        EXPECT_GE(inverted, (to - from) / 4) << "the outline is not an inverted dotted line";
        EXPECT_LT(inverted, to - from) << "the outline is solid, not dotted";
        EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(Other(band, {605, 325, 755, 435}, red), 0) << "the inside of the band changed";

    input_->Key(XK_Escape);  // the band stays in the old picture
    input_->ButtonUp(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(e2e::WaitUntil([&] { return Other(e2e::GrabRoot(x_->Dpy()), area, green) == 0; }))
        << "the window beneath did not show its new colour after tracking";

    // The release came after the window was hidden: the next click must still start tracking.
    ClickControl(main->hwnd, text::StartButton);
    if (!WaitTracking()) {
        ADD_FAILURE() << "after Esc during a drag and the release, the first click on the start button was lost";
        ClickControl(main->hwnd, text::StartButton);
        ASSERT_TRUE(WaitTracking());
    }
    input_->MoveTo(100, 600);
    ASSERT_TRUE(WaitOverlayTextIsAt(100, 600));
    e2e::Image second;
    e2e::WaitUntil([&] { return Other(second = e2e::GrabRoot(x_->Dpy()), area, green) == 0; });
    e2e::SaveArtifact(second, "snapshot-second-run");
    EXPECT_EQ(Other(second, area, green), 0) << "the second run shows an old picture or the old band";
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
}

// A left press that lands on the overlay (here clamped under the cursor in the screen's corner)
// and is dragged off it reaches neither the snapshot nor its band: the overlay holds the mouse
// until the release. Nothing of the earlier drag's outline comes back into the picture.
TEST_F(TrackingTest, PressOnTheOverlayDrawsNothingOnTheSnapshot) {
    const uint32_t red = 0xFF0000;
    const Box area{100, 100, 1000, 740};
    probe_->ColourWindow(area, red);
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());

    // An ordinary drag on the snapshot first: its band comes and goes.
    input_->MoveTo(200, 200);
    input_->ButtonDown(1);
    input_->MoveTo(300, 250);
    ASSERT_TRUE(WaitOverlayTextIsAt(300, 250));
    input_->ButtonUp(1);
    auto clean = [&](const e2e::Image& img) {
        auto o = ReadOverlay();
        int other = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                if (o && o->visible && x >= o->rect.left && x < o->rect.right && y >= o->rect.top && y < o->rect.bottom)
                    continue;
                other += !(img.At(x, y) == e2e::Rgb::From(red));
            }
        return other;
    };
    e2e::Image shot;
    ASSERT_TRUE(e2e::WaitUntil([&] { return clean(shot = e2e::GrabRoot(x_->Dpy())) == 0; }))
        << "the first drag left " << clean(shot) << " pixels changed";

    // Into the corner: the clamped overlay lies under the cursor; press on it and drag away.
    input_->MoveTo(1020, 765);
    auto o = WaitOverlayText(CoordText(1020, 765), Line());
    ASSERT_TRUE(o);
    ASSERT_TRUE(o->rect.left <= 1020 && o->rect.top <= 765) << "the overlay is not under the cursor";
    input_->ButtonDown(1);
    // The overlay holds the mouse before anything moves. (Wine picks the window for a press when
    // the program takes it from its queue, after the hooks of the moves that followed, which move
    // the overlay away: a user is never that quick.)
    const auto coord = probe_->TopLevel("TCoordForm", text::CoordCaption);
    ASSERT_EQ(coord.size(), 1u);
    ASSERT_TRUE(e2e::WaitUntil([&] { return probe_->Capture(coord[0].hwnd) == coord[0].hwnd; }))
        << "the press on the overlay did not make it hold the mouse";
    for (int i = 1; i <= 8; ++i) input_->MoveTo(1020 - i * 15, 765 - i * 8);
    ASSERT_TRUE(WaitOverlayTextIsAt(900, 701));
    // What the overlay uncovered is painted after it moved: a band stays, a stale paint goes.
    EXPECT_TRUE(e2e::WaitUntil([&] { return clean(shot = e2e::GrabRoot(x_->Dpy())) == 0; }))
        << "the drag from the overlay drew on the snapshot: " << clean(shot) << " pixels";
    e2e::SaveArtifact(shot, "overlay-press-dragged");
    input_->ButtonUp(1);
    input_->MoveTo(600, 400);
    ASSERT_TRUE(WaitOverlayTextIsAt(600, 400));
    EXPECT_TRUE(e2e::WaitUntil([&] { return clean(shot = e2e::GrabRoot(x_->Dpy())) == 0; }))
        << "an outline stayed in the picture after the release: " << clean(shot) << " pixels";
    e2e::SaveArtifact(shot, "overlay-press-released");
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
}

}  // namespace
}  // namespace lumivex::wine
