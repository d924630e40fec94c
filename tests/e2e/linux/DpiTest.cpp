// A desktop that announces 192 dpi (Xft.dpi in the server's resources, as a 200 % desktop does):
// the windows and the overlay are twice their design size, while the coordinates, the snapshot
// and the band stay in device pixels.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

constexpr int kDpi = 192;
constexpr Rgb kTopPanel{255, 255, 150};
constexpr Rgb kBottomPanel{192, 220, 192};

int Twice(int designPixels) { return 2 * designPixels; }

class DpiTest : public ProgramTest {
protected:
    // The server's resources as a desktop session leaves them, before the program starts.
    void StartScaledServer() {
        StartServer();
        const char resources[] = "Xcursor.size:\t48\nXft.dpi:\t192\n";
        XChangeProperty(Dpy(), X().Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources), static_cast<int>(sizeof resources - 1));
        XSync(Dpy(), False);
    }
    // A real click at the centre of the start button as it is laid out at 192 dpi.
    void ClickScaledStartButton() {
        const Geometry m = RootGeometry(Dpy(), Main());
        const auto& b = layout::BTNstart;
        In().Click(m.x + Twice(b.Left + b.Width / 2), m.y + Twice(b.Top + b.Height / 2));
    }
    // The overlay at g as it shows once the line at rows [top, top + height) holds the ink of
    // `text` as wide as `expected` (the program paints after it has placed and sized the window).
    Image OverlayShowing(const Geometry& g, int top, int height, Rgb panel, const Image& expected) {
        Image overlay;
        WaitUntil([&] {
            overlay = GrabRoot(Dpy(), g);
            const Geometry ink = InkBounds(overlay, {0, top, overlay.width, height}, panel);
            return ink.width == expected.width && ink.height == expected.height;
        });
        return overlay;
    }
};

TEST_F(DpiTest, WindowsAndOverlayAreTwiceTheDesignTextsStayInDevicePixels) {
    StartScaledServer();
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    const Geometry main = RootGeometry(Dpy(), Main());
    EXPECT_EQ(main.width, Twice(layout::MainClientWidth));
    EXPECT_EQ(main.height, Twice(layout::MainClientHeight));
    Shot("main-window-192");

    ClickScaledStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    // The first show: the design width and one line, doubled.
    EXPECT_TRUE(WaitUntil([&] {
        const Geometry g = OverlayGeometry();
        return g.width == Twice(layout::CoordDesignWidth) && g.height == Twice(layout::CoordLineHeight);
    })) << ToString(OverlayGeometry());

    // The position is the cursor's device pixels; offset, margins, lines and font are doubled.
    const int font = Twice(text::FontHeight);
    const int w = TextWidth("640, 320", font) + Twice(layout::CoordWidthMargin);
    const int one = Twice(layout::CoordLineHeight);
    Geometry g = MoveAndWaitOverlay(640, 320, [&](const Geometry& o) { return o.x == 660 && o.width == w; });
    EXPECT_EQ(g, (Geometry{660, 340, w, one}));
    const Image expected = RenderTextInk("640, 320", kTopPanel, font);
    Image overlay = OverlayShowing(g, 0, one, kTopPanel, expected);
    const Geometry ink = InkBounds(overlay, {0, 0, overlay.width, one}, kTopPanel);
    ASSERT_GT(ink.width, 0) << "no text on the position line";
    EXPECT_GE(ink.x, Twice(layout::CoordLabelLeft) - 1);
    const Image shown = overlay.Crop(ink);
    ASSERT_EQ(shown.width, expected.width) << "the text is not \"640, 320\" in a " << font << "-pixel font";
    ASSERT_EQ(shown.height, expected.height);
    EXPECT_EQ(CountDifferent(shown, expected, 8), 0);

    // Held: two lines of twice the height; the distance is in device pixels too.
    In().ButtonDown(1);
    g = MoveAndWaitOverlay(700, 400, [&](const Geometry& o) { return o.x == 720 && o.height == 2 * one; });
    EXPECT_EQ(g.height, 2 * one);
    const Image expectedDistance = RenderTextInk("60, 80", kBottomPanel, font);
    overlay = OverlayShowing(g, one, one, kBottomPanel, expectedDistance);
    EXPECT_EQ(overlay.At(2, one + 1), kBottomPanel);
    EXPECT_EQ(overlay.At(2, 2 * one - 1), kBottomPanel);
    const Image distance = overlay.Crop(InkBounds(overlay, {0, one, overlay.width, one}, kBottomPanel));
    EXPECT_EQ(distance.width, expectedDistance.width) << "the distance is not \"60, 80\"";

    // Clamped at the screen's bottom-right corner with the doubled sizes.
    g = MoveAndWaitOverlay(1279, 799, [&](const Geometry& o) { return o.x + o.width == 1280 && o.y + o.height == 800; });
    EXPECT_EQ(g.x + g.width, 1280);
    EXPECT_EQ(g.y + g.height, 800);
    EXPECT_EQ(g.height, 2 * one);
    Shot("overlay-192");
    In().ButtonUp(1);
    EscAndWaitIdle();

    // The dialogs too.
    MenuMnemonic(XK_o);
    ::Window dialog = 0;
    ASSERT_TRUE(WaitUntil([&] {
        dialog = FindWindow(Dpy(), "TSettingForm", text::SettingCaption);
        return dialog != 0 && WindowViewable(Dpy(), dialog);
    })) << "no settings dialog";
    const Geometry d = RootGeometry(Dpy(), dialog);
    EXPECT_EQ(d.width, Twice(layout::SettingClientWidth));
    EXPECT_EQ(d.height, Twice(layout::SettingClientHeight));
    Shot("setting-dialog-192");
    SendDeleteWindow(Dpy(), dialog);
    EXPECT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); }));
}

// The help viewer at 192 dpi: its first size twice the design, the page's text twice as large.
TEST_F(DpiTest, HelpViewerIsTwiceTheDesignAndSoIsItsPage) {
    StartScaledServer();
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    MenuMnemonic(XK_h);
    if (HasFatalFailure()) return;
    const ::Window viewer = WaitForWindow(Dpy(), nullptr, text::HelpWindowTitle);
    ASSERT_NE(viewer, 0u) << "no help viewer";
    const Geometry g = RootGeometry(Dpy(), viewer);
    EXPECT_EQ(g.width, Twice(layout::HelpViewerWidth));
    EXPECT_EQ(g.height, Twice(layout::HelpViewerHeight));
    const Image heading = RenderPageInk("<h1>Lumivex について</h1>", kDpi);
    EXPECT_TRUE(WaitUntil([&] { return FindInk(GrabRoot(Dpy()), g, heading).has_value(); }))
        << "the heading is not drawn at 192 dpi";
    Shot("help-viewer-192");
    EXPECT_EQ(CloseMainAndWait(), 0);
}

}  // namespace
}  // namespace lumivex::e2e
