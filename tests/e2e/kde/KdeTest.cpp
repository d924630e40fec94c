// The program on a real headless KWin 5.27 (Plasma's compositor) with its own desktop portal
// (xdg-desktop-portal and xdg-desktop-portal-kde, started by the session's bus), two virtual
// outputs of 1280x800, driven through KWin's fake input and observed through KWin itself: its
// window list (a KWin script whose print() lands in KWin's log) and its screenshots
// (org.kde.KWin.ScreenShot2), both through helpers of ours granted by desktop files in the test
// user's home. One session for the whole suite; the cases run in order, as a user's sessions
// would: a first Start (KDE asks nothing), a second, a missing pictures folder, then a scale-2
// output. Two patterned windows of a test client fill most of each output, so a frozen picture
// that is cut, scaled or placed wrongly differs pixel by pixel.
// gtest before Xlib (through the harness): Xlib defines None and Bool.
#include <gtest/gtest.h>

#include "KdeSession.h"
#include "OverlayText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e::kde {
namespace {

constexpr unsigned kButtonLeft = 272;
constexpr unsigned kKeyEsc = 1, kKeyEnter = 28;
const Rgb kTopPanel = Rgb::From(layout::PposColour);
const Rgb kBottomPanel = Rgb::From(layout::PsizeColour);
const char* const kCover = "Lumivex cover";

Geometry Grown(const Geometry& g, int by) { return {g.x - by, g.y - by, g.width + 2 * by, g.height + 2 * by}; }
bool Inside(const Geometry& g, int x, int y) { return x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height; }

// Pixels that differ between two pictures of one output, outside the given areas; where the first is.
int DifferentOutside(const Image& a, const Image& b, const std::vector<Geometry>& skip, std::string& first) {
    if (a.width != b.width || a.height != b.height) {
        first = "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
                "x" + std::to_string(b.height);
        return a.width * a.height;
    }
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.At(x, y) == b.At(x, y)) continue;
            bool skipped = false;
            for (const Geometry& g : skip) skipped = skipped || Inside(g, x, y);
            if (skipped) continue;
            if (n++ == 0) first = "first at " + std::to_string(x) + "," + std::to_string(y) + ": " + ToString(a.At(x, y)) + " then " + ToString(b.At(x, y));
        }
    return n;
}

class KdeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            session_ = new KdeSession;
        } catch (const std::exception& e) {
            why_ = e.what();
            return;
        }
        why_ = session_->StartDesk();
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(why_.empty()) << why_; }
    void TearDown() override {
        program_.reset();
        // No Start leaves a picture behind.
        const fs::path pictures = session_->Home() / "Pictures";
        EXPECT_FALSE(fs::exists(pictures) && !fs::is_empty(pictures)) << "a screenshot was left in ~/Pictures";
    }

    void Command(const std::string& line) {
        ASSERT_TRUE(session_->Send(line)) << session_->Input().Output();
    }
    void MoveTo(int x, int y) { Command("move " + std::to_string(x) + " " + std::to_string(y)); }
    void Click() {
        Command("down " + std::to_string(kButtonLeft));
        Command("up " + std::to_string(kButtonLeft));
    }

    std::optional<Window> MainWindow() {
        for (const Window& w : session_->Windows())
            if (w.title == text::MainCaption && !w.fullscreen) return w;
        return std::nullopt;
    }
    void Launch() {
        std::vector<std::string> env = session_->Env();
        program_ = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PROGRAM}, env,
                                                 session_->Dir() / ("lumivex-" + std::to_string(launches_++) + ".log"));
        ASSERT_TRUE(WaitUntil([&] { return MainWindow().has_value(); }, 30s)) << program_->Output();
    }
    // Clicks the start button where KWin has the main window's surface.
    void ClickStart() {
        const auto main = MainWindow();
        ASSERT_TRUE(main) << program_->Output();
        const double k = double(main->client.width) / layout::MainClientWidth;
        const int x = main->client.x + static_cast<int>((layout::BTNstart.Left + layout::BTNstart.Width / 2) * k);
        const int y = main->client.y + static_cast<int>((layout::BTNstart.Top + layout::BTNstart.Height / 2) * k);
        for (int attempt = 0; attempt < 5; ++attempt) {
            MoveTo(x, y);
            Click();
            if (WaitUntil([&] { return !MainWindow() || !program_->Output().empty(); }, 3s)) return;
        }
        FAIL() << "the start button took no click";
    }
    // The cover: KWin has layer shell, so it is the program's own layer surfaces, which KWin's
    // window list does not hold (full-screen windows titled kCover where the program covers with
    // Qt's windows). Up once the main window has gone and the overlay shows beside the pointer.
    bool Covered() {
        std::set<int> screens;
        for (const Window& w : session_->Windows())
            if (w.title == kCover && w.fullscreen) screens.insert(w.screen);
        if (screens.size() == 2) return true;
        if (MainWindow()) return false;
        for (const Output& o : session_->Outputs()) {
            const auto shot = session_->Screenshot(o.name);
            if (shot && BoundsOf(*shot, kTopPanel).width > 0) return true;
        }
        return false;
    }
    void WaitCovered() {
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
        std::printf("covered %.2f s after the click on Start (polled)\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count());
        std::fflush(stdout);
    }
    // Esc as a user would press it once the frozen picture is on screen: nothing clicks first.
    void Esc() {
        Command("key " + std::to_string(kKeyEsc));
        EXPECT_TRUE(WaitUntil([&] { return MainWindow().has_value() && session_->Count(kCover) == 0; }))
            << "the main window did not come back\n" << program_->Output();
    }

    // Each output as it shows before Start.
    std::vector<Image> Before(const std::vector<Output>& outs, const std::string& name) {
        std::vector<Image> shots;
        for (const Output& o : outs) {
            const auto s = session_->Screenshot(o.name, name + "_before_" + o.name);
            EXPECT_TRUE(s) << o.name;
            shots.push_back(s.value_or(Image{}));
        }
        return shots;
    }
    // Every output shows its own pixels as they were before Start, but for the main window (with
    // KWin's frame and shadow: the program hides it before the picture is taken) and the overlay.
    void ExpectFrozen(const std::vector<Output>& outs, const std::vector<Image>& before, const Window& main,
                      const std::string& name) {
        for (size_t i = 0; i < outs.size(); ++i) {
            const Output& o = outs[i];
            SCOPED_TRACE(o.name);
            const Geometry mainHere{static_cast<int>((main.frame.x - o.x) * o.scale), static_cast<int>((main.frame.y - o.y) * o.scale),
                                    static_cast<int>(main.frame.width * o.scale), static_cast<int>(main.frame.height * o.scale)};
            std::optional<Image> shot;
            int different = -1;
            std::string first;
            WaitUntil([&] {
                shot = session_->Screenshot(o.name);
                if (!shot) return false;
                // Breeze's shadow reaches about 56 units left and right of the frame, 45 above
                // and 68 below.
                std::vector<Geometry> skip{Grown(mainHere, static_cast<int>(96 * o.scale))};
                for (Rgb c : {kTopPanel, kBottomPanel}) {
                    const Geometry g = BoundsOf(*shot, c);
                    if (g.width > 0) skip.push_back(Grown(g, 1));
                }
                different = DifferentOutside(before[i], *shot, skip, first);
                return different == 0;
            }, 15s);
            ASSERT_TRUE(shot);
            SaveArtifact(*shot, "KdeTest_" + name + "_frozen_" + o.name);
            EXPECT_EQ(different, 0) << "pixels not as before Start (" << first << ")";
        }
    }

    // The overlay of point (x, y) on its output: just below-right of the pointer's pixel, with
    // Qt's rendering of "x, y"; the output's picture once it shows so, else nullopt.
    std::optional<Image> OverlayAt(const Output& o, int x, int y, const std::string& name, std::string& why) {
        const layout::CoordMetrics m = layout::CoordMetricsFor(o.Dpi());
        const std::string text = o.CoordOf(x, y);
        const Image expected = RenderTextInk(text, kTopPanel, m.FontHeight);
        const int wantX = o.PixelX(x) + layout::Scale(10, o.Dpi()), wantY = o.PixelY(y) + layout::Scale(10, o.Dpi());
        std::optional<Image> shot;
        const bool seen = WaitUntil([&] {
            shot = session_->Screenshot(o.name);
            if (!shot) return false;
            const Geometry panel = BoundsOf(*shot, kTopPanel);
            why = "overlay at " + std::to_string(panel.x) + "," + std::to_string(panel.y) + " " + std::to_string(panel.width) +
                  "x" + std::to_string(panel.height) + ", wanted at " + std::to_string(wantX) + "," + std::to_string(wantY) +
                  " showing \"" + text + "\"";
            if (panel.x != wantX || panel.y != wantY) return false;
            const Image actual = shot->Crop(InkBounds(*shot, {panel.x, panel.y, panel.width, m.LineHeight}, kTopPanel));
            if (actual.width != expected.width || actual.height != expected.height) {
                why += ": its text's ink is " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + ", Qt's " +
                       std::to_string(expected.width) + "x" + std::to_string(expected.height);
                return false;
            }
            const int off = CountDifferent(actual, expected, 8);
            why += ": " + std::to_string(off) + " pixels of its text differ from Qt's";
            return off == 0;
        }, 15s);
        if (shot) SaveArtifact(*shot, "KdeTest_" + name);
        return seen ? shot : std::nullopt;
    }

    // A drag on one output from (ux, uy) to (dx, dy): the overlay follows, the second line shows
    // the distance in pixels, the dotted band's top edge runs along the press row between the two
    // points (every other pixel inverted into the frozen picture) and nowhere else.
    void ExpectDrag(const Output& o, int ux, int uy, int dx, int dy, const std::string& name) {
        SCOPED_TRACE(o.name + " " + name);
        std::string why;
        MoveTo(ux, uy);
        const auto before = OverlayAt(o, ux, uy, name + "_pointer_" + o.name, why);
        ASSERT_TRUE(before) << why;
        Command("down " + std::to_string(kButtonLeft));
        MoveTo(dx, dy);
        const auto shot = OverlayAt(o, dx, dy, name + "_dragging_" + o.name, why);
        Command("up " + std::to_string(kButtonLeft));
        ASSERT_TRUE(shot) << why;
        const layout::CoordMetrics m = layout::CoordMetricsFor(o.Dpi());
        const Geometry top = BoundsOf(*shot, kTopPanel), bottom = BoundsOf(*shot, kBottomPanel);
        EXPECT_EQ(bottom.x, top.x);
        EXPECT_EQ(bottom.y, top.y + m.LineHeight);
        const Image expected =
            RenderTextInk(Coord(o.PixelX(dx) - o.PixelX(ux), o.PixelY(dy) - o.PixelY(uy)), kBottomPanel, m.FontHeight);
        const Image actual = shot->Crop(InkBounds(*shot, bottom, kBottomPanel));
        EXPECT_EQ(actual.width, expected.width) << "distance line";
        if (actual.width == expected.width && actual.height == expected.height) {
            EXPECT_EQ(CountDifferent(actual, expected, 8), 0) << "distance line";
        }
        const int row = o.PixelY(uy), from = o.PixelX(ux) + 4, to = o.PixelX(dx) - 4;
        int inverted = 0, above = 0;
        const int rowAbove = row - static_cast<int>(4 * o.scale);
        for (int x = from; x < to; ++x) {
            inverted += before->At(x, row) == shot->At(x, row) ? 0 : 1;
            above += before->At(x, rowAbove) == shot->At(x, rowAbove) ? 0 : 1;
        }
        EXPECT_GT(inverted, (to - from) / 3) << "no band along the drag's top edge, row " << row;
        EXPECT_EQ(above, 0) << "the picture changed above the band, row " << rowAbove;
    }

    static KdeSession* session_;
    static std::string why_;
    static int launches_;
    std::unique_ptr<UserProcess> program_;
};

KdeSession* KdeTest::session_ = nullptr;
std::string KdeTest::why_;
int KdeTest::launches_ = 0;

// The first Start: KDE's portal asks nothing; both outputs freeze under their own pixels; the
// overlay follows the pointer on each, a drag draws the band; Esc brings the main window back.
TEST_F(KdeTest, FirstStartFreezesBothOutputsWithTheirOwnPixels) {
    const auto outs = session_->Outputs();
    ASSERT_EQ(outs.size(), 2u);
    MoveTo(640, 700);  // the main window opens on the first output
    Launch();
    const auto main = MainWindow();
    ASSERT_TRUE(main);
    const auto before = Before(outs, "first_start");
    ClickStart();
    WaitCovered();
    EXPECT_EQ(session_->Count(text::MainCaption), 0) << "an error box (or the main window) is up";
    ExpectFrozen(outs, before, *main, "first_start");
    std::string why;
    for (const Output& o : outs) {
        MoveTo(o.x + 300, 200);
        EXPECT_TRUE(OverlayAt(o, o.x + 300, 200, "first_start_pointer_" + o.name, why)) << why;
        ExpectDrag(o, o.x + 200, 300, o.x + 700, 550, "first_start");
    }
    Esc();
    EXPECT_TRUE(program_->Running());
}

// A second Start of the same program, and a first one of a program started again: both freeze.
TEST_F(KdeTest, ASecondStartFreezesAgain) {
    MoveTo(640, 700);
    Launch();
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ClickStart();
        WaitCovered();
        const auto outs = session_->Outputs();
        std::string why;
        MoveTo(outs[1].x + 500, 400);
        EXPECT_TRUE(OverlayAt(outs[1], outs[1].x + 500, 400, "second_start_" + std::to_string(start), why)) << why;
        Esc();
    }
    EXPECT_TRUE(program_->Running());
}

// Without the pictures folder KDE's portal answers 1 (although KWin took the picture): the error
// box names the folder, and the program does not make it.
TEST_F(KdeTest, AMissingPicturesFolderIsNamed) {
    const fs::path pictures = session_->Home() / "Pictures";
    ASSERT_TRUE(fs::is_empty(pictures));
    fs::remove(pictures);
    MoveTo(640, 700);
    Launch();
    ClickStart();
    const std::string reason = text::CaptureProblemText(CaptureProblem::NoPicturesFolder, pictures.string());
    // The box's reason is also written to the error stream, which the test can read.
    EXPECT_TRUE(WaitUntil([&] { return program_->Output().find(reason) != std::string::npos; }, 30s)) << program_->Output();
    // The main window and the box (both titled "Lumivex").
    EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 2; })) << program_->Output();
    session_->Screenshot(session_->Outputs().at(0).name, "missing_pictures_box");
    EXPECT_EQ(session_->Count(kCover), 0);
    Command("key " + std::to_string(kKeyEnter));
    EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1; })) << "the box did not close";
    EXPECT_TRUE(program_->Running());
    EXPECT_FALSE(fs::exists(pictures)) << "the program made the pictures folder";
    fs::create_directory(pictures);
    GiveToUser(pictures);
}

// The second output at scale 2 (kscreen-doctor): both outputs freeze under their own pixels, and
// on each the overlay is just below-right of the pointer and the band where the drag went.
TEST_F(KdeTest, AScaleTwoOutputBesideAScaleOneOutput) {
    ASSERT_TRUE(session_->SetScale("Virtual-1", 2));
    std::vector<Output> outs;
    ASSERT_TRUE(WaitUntil([&] {
        outs = session_->Outputs();
        return outs.size() == 2 && outs[1].scale == 2 && outs[1].width == 640;
    }, 30s));
    MoveTo(640, 700);
    Launch();
    const auto main = MainWindow();
    ASSERT_TRUE(main);
    const auto before = Before(outs, "scale2");
    ClickStart();
    WaitCovered();
    ExpectFrozen(outs, before, *main, "scale2");
    for (const Output& o : outs) {
        // A fifth into the output, to two fifths.
        ExpectDrag(o, o.x + o.width / 5, o.y + o.height / 5, o.x + 2 * o.width / 5, o.y + 2 * o.height / 5, "scale2");
    }
    Esc();
    program_.reset();
    EXPECT_TRUE(session_->SetScale("Virtual-1", 1));
}

// The second output at 1.25 and then 1.5 (kscreen-doctor). Qt 6.4 knows only whole scales, so a Qt
// window would be drawn at 2 and shrunk by KWin: the cover is the program's own layer surface,
// its buffer in physical pixels. That output freezes under its own pixels as KWin showed them
// before Start (its screenshot at its own scale), the overlay stands at the pointer's pixel plus
// the offset at round(96 x scale) dpi, the band runs where the drag went, Esc ends it.
TEST_F(KdeTest, AFractionallyScaledOutputFreezesPixelForPixel) {
    for (const double scale : {1.25, 1.5}) {
        const std::string label = "scale" + std::to_string(static_cast<int>(scale * 100));
        SCOPED_TRACE(label);
        ASSERT_TRUE(session_->SetScale("Virtual-1", scale));
        std::vector<Output> outs;
        ASSERT_TRUE(WaitUntil([&] {
            outs = session_->Outputs();
            return outs.size() == 2 && outs[1].scale == scale;
        }, 30s));
        MoveTo(640, 700);
        Launch();
        const auto main = MainWindow();
        ASSERT_TRUE(main);
        const auto before = Before(outs, label);
        ClickStart();
        WaitCovered();
        ExpectFrozen(outs, before, *main, label);
        const Output& o = outs[1];
        // Odd units: at 1.5 their pixels start half-way, where a resampled overlay would smear.
        ExpectDrag(o, o.x + 101, o.y + 81, o.x + 2 * o.width / 3 + 1, o.y + 2 * o.height / 3 + 1, label);
        Esc();
        EXPECT_TRUE(program_->Running());
        program_.reset();
    }
    EXPECT_TRUE(session_->SetScale("Virtual-1", 1));
}

}  // namespace
}  // namespace lumivex::e2e::kde
