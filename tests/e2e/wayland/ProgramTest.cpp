// The real program on headless sway with two outputs (the second at scale 2), run as the test user
// and driven by our virtual pointer and keyboard: what grim sees on each output, and what sway's
// tree says about the program's windows.
// gtest before Xlib (through the harness): Xlib defines None and Bool.
#include <gtest/gtest.h>

#include <QImage>

#include "HelpPageInk.h"
#include "OverlayText.h"
#include "SwayHarness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e::wayland {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRed = 0xC02020, kBlue = 0x2040C0;
constexpr unsigned kButtonLeft = 272, kButtonRight = 273;  // BTN_LEFT, BTN_RIGHT
constexpr unsigned kKeyEsc = 1, kKeyEnter = 28, kKeyH = 35, kKeyV = 47, kKeySpace = 57;
const Rgb kTopPanel = Rgb::From(layout::PposColour);
const Rgb kBottomPanel = Rgb::From(layout::PsizeColour);

std::string Coord(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

// The test window's colour, whose low bits of red and green carry a pattern.
bool NearColour(Rgb c, uint32_t rgb) {
    const Rgb want = Rgb::From(rgb);
    return std::abs(c.r - want.r) <= 7 && std::abs(c.g - want.g) <= 7 && c.b == want.b;
}

// Libraries of OpenGL drawing mapped into a process: the program draws in software only, and loads
// none of them (Mesa's EGL, its drivers and their LLVM, GBM, Qt's EGL integration). The dispatch
// stubs libQt6Gui itself links (libEGL.so.1, libGLX, libOpenGL, libGLdispatch: no driver) are
// always there and not counted.
std::vector<std::string> GlLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        for (const char* lib : {"libEGL_mesa", "libLLVM", "libgbm", "mesa", "/dri/", "libglapi", "wayland-egl"})
            if (path.find(lib) != std::string::npos && std::find(found.begin(), found.end(), path) == found.end())
                found.push_back(path);
    }
    return found;
}

struct OutputInfo {
    const char* name;
    int x, y;        // layout origin (= the screen origin of its pixels)
    int width, height;  // pixels
    int dpi;
};
// What the harness makes: HEADLESS-1 640x480 at 0,0; HEADLESS-2 800x600 pixels at scale 2, layout 640,0.
constexpr OutputInfo kOut1{"HEADLESS-1", 0, 0, 640, 480, 96};
constexpr OutputInfo kOut2{"HEADLESS-2", 640, 0, 800, 600, 192};

class WaylandProgramTest : public ::testing::Test {
protected:
    explicit WaylandProgramTest(Sway::Backend backend = Sway::Backend::Headless) : sway_(backend) {}

    void SetUp() override {
        input_ = sway_.Start({LUMIVEX_WL_INPUT}, "input");
        ASSERT_TRUE(input_->WaitForLine("ready")) << input_->Output();
        config_ = sway_.Dir() / "config-home";
        MakeUserFolder(config_);
        MakeUserFolder(config_ / "lumivex");
    }

    // A folder (or file) the test user owns, as the program would have made it.
    static void GiveToUser(const fs::path& p) {
        const passwd* pw = getpwnam(kTestUser);
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0) << p;
    }
    static void MakeUserFolder(const fs::path& p) {
        fs::create_directories(p);
        GiveToUser(p);
    }
    fs::path IniPath() const { return config_ / "lumivex" / text::IniFileName; }
    void WriteIni(const std::string& text) {
        std::ofstream(IniPath(), std::ios::binary) << text;
        GiveToUser(IniPath());
    }

    std::vector<std::string> ProgramEnv(const std::vector<std::string>& extra) {
        std::vector<std::string> env = sway_.ClientEnv();
        env.push_back("XDG_CONFIG_HOME=" + config_.string());
        // Qt and the cover set the pointer's image: the blank one, so no cursor is captured.
        env.push_back("XCURSOR_PATH=" + (sway_.Dir() / "icons").string());
        env.push_back("XCURSOR_THEME=lumivex-blank");
        // A variable given again replaces the one above.
        for (const std::string& e : extra) {
            const std::string key = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& v) { return v.rfind(key, 0) == 0; });
            env.push_back(e);
        }
        return env;
    }
    std::unique_ptr<UserProcess> StartProgram(const std::vector<std::string>& extra = {}, const std::string& log = "lumivex") {
        return std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PROGRAM}, ProgramEnv(extra),
                                             sway_.Dir() / (log + ".log"));
    }

    // The program's toplevels in sway's tree (the main window, an error box).
    int ProgramWindows() {
        const std::string tree = sway_.Tree();
        int n = 0;
        for (size_t at = tree.find("\"app_id\": \"lumivex\""); at != std::string::npos;
             at = tree.find("\"app_id\": \"lumivex\"", at + 1))
            ++n;
        return n;
    }
    // Layout rectangle of the first program window, from its node's "rect".
    std::optional<Geometry> ProgramWindowRect() {
        const std::string tree = sway_.Tree();
        const size_t app = tree.find("\"app_id\": \"lumivex\"");
        if (app == std::string::npos) return std::nullopt;
        const size_t rect = tree.rfind("\"rect\": {", app);
        if (rect == std::string::npos) return std::nullopt;
        Geometry g;
        if (std::sscanf(tree.c_str() + rect, "\"rect\": { \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d", &g.x, &g.y,
                        &g.width, &g.height) != 4)
            return std::nullopt;
        return g;
    }

    // Layout rectangle of the window with that exact title; nullopt when there is none.
    std::optional<Geometry> WindowRect(const std::string& title) {
        const std::string tree = sway_.Tree();
        const size_t name = tree.find("\"name\": \"" + title + "\"");
        if (name == std::string::npos) return std::nullopt;
        const size_t rect = tree.rfind("\"rect\": {", name);
        if (rect == std::string::npos) return std::nullopt;
        Geometry g;
        if (std::sscanf(tree.c_str() + rect, "\"rect\": { \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d", &g.x, &g.y,
                        &g.width, &g.height) != 4)
            return std::nullopt;
        return g;
    }
    int WindowsTitled(const std::string& title) {
        const std::string tree = sway_.Tree(), key = "\"name\": \"" + title + "\"";
        int n = 0;
        for (size_t at = tree.find(key); at != std::string::npos; at = tree.find(key, at + 1)) ++n;
        return n;
    }
    // A command of the main window's popup menu, by its access key. The menu is up once the output
    // shows it (a popup has no node in sway's tree); a right-click that comes while the last menu
    // is still being taken down can be lost, so it is given again.
    void MenuCommand(unsigned key) {
        const auto r = WindowRect(text::MainCaption);
        ASSERT_TRUE(r) << sway_.Tree();
        MoveTo(r->x + r->width - 20, r->y + 10);  // plain client area, right of the button
        bool shown = false;
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            const auto before = sway_.Screenshot(kOut1.name);
            ASSERT_TRUE(before);
            Command("down " + std::to_string(kButtonRight));
            Command("up " + std::to_string(kButtonRight));
            shown = WaitUntil([&] {
                const auto now = sway_.Screenshot(kOut1.name);
                return now && CountDifferent(*now, *before) > 400;
            }, 2s);
        }
        ASSERT_TRUE(shown) << "no popup menu";
        Command("key " + std::to_string(key));
    }

    void MoveTo(int x, int y) {  // the middle of layout unit (x, y)
        const Geometry b = sway_.LayoutBounds();
        Command("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " + std::to_string(2 * b.width) +
                " " + std::to_string(2 * b.height));
    }
    void Command(const std::string& line) {
        ASSERT_TRUE(input_->WriteLine(line));
        ASSERT_TRUE(input_->WaitForLine("ok", commands_++)) << line << "\n" << input_->Output();
    }
    void Click() {
        Command("down " + std::to_string(kButtonLeft));
        Command("up " + std::to_string(kButtonLeft));
    }

    // Starts the program and waits for its main window.
    std::unique_ptr<UserProcess> Launch(const std::vector<std::string>& extra = {}) {
        auto p = StartProgram(extra);
        EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << p->Output();
        return p;
    }
    // Clicks the main window's start button (its place in the layout: sway's rect, no border).
    void ClickStart() {
        const auto r = ProgramWindowRect();
        ASSERT_TRUE(r) << sway_.Tree();
        MoveTo(r->x + layout::BTNstart.Left + layout::BTNstart.Width / 2, r->y + layout::BTNstart.Top + layout::BTNstart.Height / 2);
        Click();
    }
    // Start, then the frozen picture with the overlay on `out`.
    void StartTracking(const OutputInfo& out = kOut1) {
        ClickStart();
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 0; })) << "the main window stayed";
        ASSERT_TRUE(WaitUntil([&] {
            const auto shot = sway_.Screenshot(out.name);
            return shot && BoundsOf(*shot, kTopPanel).width > 0;
        })) << "no overlay appeared on " << out.name;
    }

    // Whether the output's picture has the overlay showing the screen point's text, unclamped
    // beside it.
    static bool OverlayShows(const Image& shot, const OutputInfo& out, int x, int y) {
        const layout::CoordMetrics m = layout::CoordMetricsFor(out.dpi);
        const Geometry panel = BoundsOf(shot, kTopPanel);
        if (panel.x != x - out.x + layout::Scale(10, out.dpi) || panel.y != y - out.y + layout::Scale(10, out.dpi))
            return false;
        const Image expected = RenderTextInk(Coord(x, y), kTopPanel, m.FontHeight);
        const Image actual = shot.Crop(InkBounds(shot, {panel.x, panel.y, panel.width, m.LineHeight}, kTopPanel));
        return actual.width == expected.width && actual.height == expected.height && CountDifferent(actual, expected, 8) == 0;
    }
    // The output's picture once its overlay shows the point; nullopt if it does not come to.
    std::optional<Image> Shows(const OutputInfo& out, int x, int y) {
        std::optional<Image> shot;
        const bool seen = WaitUntil([&] {
            shot = sway_.Screenshot(out.name);
            return shot && OverlayShows(*shot, out, x, y);
        });
        return seen ? shot : std::nullopt;
    }

    std::unique_ptr<UserProcess> ShowWindow(const std::string& output, uint32_t rgb, const std::string& id) {
        std::string why;
        auto w = sway_.ShowWindow(LUMIVEX_WL_WINDOW, output, rgb, id, [&](const Image& shot) {
            return NearColour(shot.At(shot.width / 2, shot.height / 2), rgb);
        }, why);
        EXPECT_EQ(why, "");
        return w;
    }

    // The running copy's hand-over socket, in the session's runtime folder.
    std::string HandOverSocket() {
        for (const std::string& v : sway_.ClientEnv())
            if (v.rfind("XDG_RUNTIME_DIR=", 0) == 0) return v.substr(16) + "/" + text::InstanceMutexName + ".sock";
        return {};
    }
    // Runs the program with args to its end: "exit N".
    std::string RunProgram(const std::vector<std::string>& args) {
        std::string command = "\"$0\"";
        for (size_t i = 0; i < args.size(); ++i) command += " " + args[i];
        auto p = std::make_unique<UserProcess>(
            std::vector<std::string>{"/bin/sh", "-c", command + "; echo \"exit $?\"", LUMIVEX_PROGRAM}, ProgramEnv({}),
            sway_.Dir() / ("run" + std::to_string(runs_++) + ".log"));
        const auto line = p->WaitForLine("exit ");
        return line ? *line : "(no exit) " + p->Output();
    }

    std::string Name() const {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return SafeFileName(std::string(info->test_suite_name()) + "_" + info->name());
    }

    Sway sway_;
    std::unique_ptr<UserProcess> input_;
    fs::path config_;
    size_t commands_ = 0;
    int runs_ = 0;
};

// Start hides the main window; after the delay both outputs show what they showed at the start,
// windows closed since included (the scaled output pixel for pixel); Esc brings the main window
// back and the live screen with it.
TEST_F(WaylandProgramTest, StartFreezesBothOutputsAndEscEndsTracking) {
    auto red = ShowWindow("HEADLESS-1", kRed, "lumivex-red");
    auto blue = ShowWindow("HEADLESS-2", kBlue, "lumivex-blue");
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    StartTracking();
    if (HasFatalFailure()) return;

    red->Kill();
    blue->Kill();
    ASSERT_TRUE(WaitUntil([&] {
        const std::string tree = sway_.Tree();
        return !tree.empty() && tree.find("lumivex-red") == std::string::npos && tree.find("lumivex-blue") == std::string::npos;
    })) << "the windows did not close";
    const auto frozen1 = sway_.Screenshot(kOut1.name);
    const auto frozen2 = sway_.Screenshot(kOut2.name);
    ASSERT_TRUE(frozen1 && frozen2);
    SaveArtifact(*frozen1, Name() + "_frozen1");
    SaveArtifact(*frozen2, Name() + "_frozen2");
    ASSERT_EQ(frozen2->width, kOut2.width);
    // Everything but the overlay is the closed windows' colour.
    const Geometry overlay = BoundsOf(*frozen1, kTopPanel);
    ASSERT_GT(overlay.width, 0);
    int notRed = 0, notBlue = 0;
    for (int y = 0; y < frozen1->height; ++y)
        for (int x = 0; x < frozen1->width; ++x)
            if (!NearColour(frozen1->At(x, y), kRed) &&
                !(x >= overlay.x && x < overlay.x + overlay.width && y >= overlay.y && y < overlay.y + overlay.height))
                ++notRed;
    for (const Rgb& c : frozen2->pixels) notBlue += NearColour(c, kBlue) ? 0 : 1;
    EXPECT_EQ(notRed, 0);
    EXPECT_EQ(notBlue, 0);

    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";
    EXPECT_TRUE(WaitUntil([&] {
        const auto live1 = sway_.Screenshot(kOut1.name);
        const auto live2 = sway_.Screenshot(kOut2.name);
        return live1 && live2 && !NearColour(live1->At(5, 5), kRed) && !NearColour(live2->At(5, 5), kBlue);
    })) << "the frozen picture stayed after Esc";
    EXPECT_TRUE(program->Running());
}

// Each move shows the screen point under the pointer (physical pixels: the scaled output's pixel
// plus its origin) on a panel at the pointer plus the offset scaled to that output's DPI, kept
// inside the output at its right and bottom edges; the text is Qt's rendering of "x, y" at the
// output's font size.
TEST_F(WaylandProgramTest, MovesShowTheScreenPointBesideThePointerOnEachOutput) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    StartTracking();
    if (HasFatalFailure()) return;
    struct Case {
        const OutputInfo* out;
        int x, y;          // layout units; the pointer goes to the middle of the unit
        int screenX, screenY;
        bool clampedX, clampedY;
    } cases[] = {
        {&kOut1, 100, 120, 100, 120, false, false},
        {&kOut1, 636, 200, 636, 200, true, false},
        {&kOut1, 300, 478, 300, 478, false, true},
        {&kOut2, 700, 100, 640 + 121, 201, false, false},   // pixel floor(60.5 * 2), floor(100.5 * 2)
        {&kOut2, 1037, 297, 640 + 795, 595, true, true},
    };
    for (const auto& c : cases) {
        const std::string text = Coord(c.screenX, c.screenY);
        SCOPED_TRACE(std::string(c.out->name) + " " + text);
        const layout::CoordMetrics m = layout::CoordMetricsFor(c.out->dpi);
        const int width = TextWidth(text, m.FontHeight) + m.WidthMargin;
        const int localX = c.screenX - c.out->x, localY = c.screenY - c.out->y;
        const Geometry want{c.clampedX ? c.out->width - width : localX + layout::Scale(10, c.out->dpi),
                            c.clampedY ? c.out->height - m.LineHeight : localY + layout::Scale(10, c.out->dpi), width,
                            m.LineHeight};
        MoveTo(c.x, c.y);
        std::optional<Image> shot;
        Geometry panel;
        const bool placed = WaitUntil([&] {
            shot = sway_.Screenshot(c.out->name);
            if (!shot) return false;
            panel = BoundsOf(*shot, kTopPanel);
            return panel == want;
        });
        ASSERT_TRUE(shot);
        SaveArtifact(*shot, Name() + "_" + SafeFileName(text));
        EXPECT_TRUE(placed) << "panel at " << panel.x << "," << panel.y << " " << panel.width << "x" << panel.height
                            << ", wanted " << want.x << "," << want.y << " " << want.width << "x" << want.height;
        if (!placed) continue;
        const Geometry ink = InkBounds(*shot, panel, kTopPanel);
        const Image expected = RenderTextInk(text, kTopPanel, m.FontHeight);
        const Image actual = shot->Crop(ink);
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        EXPECT_EQ(CountDifferent(actual, expected, 8), 0);
    }
}

// A held left button shows the distance on the second line and the dotted band from the press to
// the pointer, inverted into the frozen picture on both outputs; the release takes the band away.
TEST_F(WaylandProgramTest, HeldLeftButtonShowsTheDistanceAndTheDottedBand) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    MoveTo(20, 20);  // the main window is not in the before-picture's way of the band
    const auto before1 = sway_.Screenshot(kOut1.name);
    const auto before2 = sway_.Screenshot(kOut2.name);
    ASSERT_TRUE(before1 && before2);
    StartTracking();
    if (HasFatalFailure()) return;

    // From (500, 40) on the first output to (700, 100) on the scaled one: screen (500, 40) to
    // (761, 201).
    MoveTo(500, 40);
    Command("down " + std::to_string(kButtonLeft));
    MoveTo(700, 100);
    const std::string distance = Coord(761 - 500, 201 - 40);
    std::optional<Image> shot1, shot2;
    const bool shown = WaitUntil([&] {
        shot2 = sway_.Screenshot(kOut2.name);
        return shot2 && BoundsOf(*shot2, kBottomPanel).width > 0;
    });
    shot1 = sway_.Screenshot(kOut1.name);
    ASSERT_TRUE(shot1 && shot2);
    SaveArtifact(*shot1, Name() + "_dragging1");
    SaveArtifact(*shot2, Name() + "_dragging2");
    ASSERT_TRUE(shown) << "no distance line";
    const layout::CoordMetrics m = layout::CoordMetricsFor(kOut2.dpi);
    const Geometry top = BoundsOf(*shot2, kTopPanel), bottom = BoundsOf(*shot2, kBottomPanel);
    EXPECT_EQ(bottom.x, top.x);
    EXPECT_EQ(bottom.y, top.y + m.LineHeight);
    const Geometry ink = InkBounds(*shot2, bottom, kBottomPanel);
    const Image expected = RenderTextInk(distance, kBottomPanel, m.FontHeight);
    const Image actual = shot2->Crop(ink);
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    EXPECT_EQ(CountDifferent(actual, expected, 8), 0);

    // The band's top row: every other pixel inverted, the others as before; on the first output
    // from x = 500 to its edge, on the second from its first pixel to its right column (120).
    struct Row {
        const Image* shot;
        const Image* before;
        int y, from, to;  // pixels of the output, [from, to)
    } rows[] = {{&*shot1, &*before1, 40, 500, 640}, {&*shot2, &*before2, 40, 0, 121}};
    for (const auto& r : rows) {
        int inverted = 0, kept = 0;
        for (int x = r.from; x < r.to; ++x) {
            const Rgb now = r.shot->At(x, r.y), was = r.before->At(x, r.y);
            if (now == was.Inverted()) ++inverted;
            else if (now == was) ++kept;
        }
        const int n = r.to - r.from;
        EXPECT_GE(inverted, n / 2 - 1) << "row " << r.y << " from " << r.from;
        EXPECT_GE(kept, n / 2 - 1) << "row " << r.y << " from " << r.from;
    }
    // Its right column (screen x 760) on the scaled output, between the top and bottom rows.
    int inverted = 0;
    for (int y = 41; y < 200; ++y) inverted += shot2->At(120, y) == before2->At(120, y).Inverted() ? 1 : 0;
    EXPECT_GE(inverted, 159 / 2 - 1);

    Command("up " + std::to_string(kButtonLeft));
    const bool gone = WaitUntil([&] {
        shot1 = sway_.Screenshot(kOut1.name);
        return shot1 && shot1->At(502, 40) == before1->At(502, 40) && shot1->At(501, 40) == before1->At(501, 40);
    });
    EXPECT_TRUE(gone) << "the band stayed after the release";
}

// On a fractionally scaled output (sway 1.7 tells clients the next whole scale; the cover's buffer
// is sized in physical pixels by a viewport) the frozen picture is the output's pixels as grim took
// them before Start, pixel for pixel; the overlay stands at the pointer's pixel plus the offset at
// round(96 x scale) dpi, the band's dots run where the drag went, and nothing else changes.
TEST_F(WaylandProgramTest, FractionalScaleShowsTheOutputPixelForPixel) {
    struct Case {
        const char* scale;
        int width, height;  // pixels, chosen so that the logical size is whole (no half pixel at the edge)
        double s;
        int dpi;
    } cases[] = {{"1.5", 960, 600, 1.5, 144}, {"1.25", 800, 600, 1.25, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("scale ") + c.scale);
        const std::string mode = std::to_string(c.width) + "x" + std::to_string(c.height);
        ASSERT_TRUE(sway_.Msg("output HEADLESS-2 mode " + mode + " position 640 0 scale " + c.scale));
        const int lw = static_cast<int>(c.width / c.s), lh = static_cast<int>(c.height / c.s);
        ASSERT_TRUE(WaitUntil([&] {
            const auto outs = sway_.Outputs();
            return outs.size() == 2 && outs[1].layout == Geometry{640, 0, lw, lh} && outs[1].pixelWidth == c.width;
        })) << "HEADLESS-2 did not take " << mode << " at " << c.scale;
        // A client draws at scale 2 and sway shrinks it: every pixel of this output differs from its
        // neighbours somewhere, so any resampling of the frozen picture shows.
        auto blue = ShowWindow("HEADLESS-2", kBlue, "lumivex-blue");
        ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
        auto program = Launch();
        MoveTo(20, 20);
        const auto before = sway_.Screenshot("HEADLESS-2");
        ASSERT_TRUE(before);
        ASSERT_EQ(before->width, c.width);
        SaveArtifact(*before, Name() + "_" + c.scale + "_before");
        StartTracking();
        if (HasFatalFailure()) return;
        blue->Kill();
        ASSERT_TRUE(WaitUntil([&] { return sway_.Tree().find("lumivex-blue") == std::string::npos; }));

        const auto frozen = sway_.Screenshot("HEADLESS-2");
        ASSERT_TRUE(frozen);
        SaveArtifact(*frozen, Name() + "_" + c.scale + "_frozen");
        ASSERT_EQ(frozen->width, c.width);
        const int frozenDiff = CountDifferent(*frozen, *before);
        std::printf("scale %s: %d of %d pixels differ from the output before Start\n", c.scale, frozenDiff,
                    c.width * c.height);
        EXPECT_EQ(frozenDiff, 0);

        // Press at layout (650, 20), drag to (750, 150): the pixels under the middle of those units.
        auto pixel = [&](int u) { return static_cast<int>(std::floor((u + 0.5) * c.s)); };
        const int x0 = pixel(10), y0 = pixel(20), x1 = pixel(110), y1 = pixel(150);
        const layout::CoordMetrics m = layout::CoordMetricsFor(c.dpi);
        MoveTo(650, 20);
        const std::string text = Coord(640 + x0, y0);
        const Geometry want{x0 + layout::Scale(10, c.dpi), y0 + layout::Scale(10, c.dpi),
                            TextWidth(text, m.FontHeight) + m.WidthMargin, m.LineHeight};
        std::optional<Image> shot;
        Geometry panel;
        const bool placed = WaitUntil([&] {
            shot = sway_.Screenshot("HEADLESS-2");
            return shot && (panel = BoundsOf(*shot, kTopPanel)) == want;
        });
        ASSERT_TRUE(shot);
        SaveArtifact(*shot, Name() + "_" + c.scale + "_tracking");
        EXPECT_TRUE(placed) << "panel at " << panel.x << "," << panel.y << " " << panel.width << "x" << panel.height
                            << ", wanted " << want.x << "," << want.y << " " << want.width << "x" << want.height;
        if (placed) {
            const Image expected = RenderTextInk(text, kTopPanel, m.FontHeight);
            const Image actual = shot->Crop(InkBounds(*shot, panel, kTopPanel));
            ASSERT_EQ(actual.width, expected.width);
            ASSERT_EQ(actual.height, expected.height);
            EXPECT_EQ(CountDifferent(actual, expected, 8), 0);
            // Everything beside the overlay is still the frozen picture.
            int changed = 0;
            for (int y = 0; y < shot->height; ++y)
                for (int x = 0; x < shot->width; ++x)
                    if (!(x >= panel.x && x < panel.x + panel.width && y >= panel.y && y < panel.y + panel.height))
                        changed += shot->At(x, y) == before->At(x, y) ? 0 : 1;
            EXPECT_EQ(changed, 0) << "pixels beside the overlay changed";
        }

        Command("down " + std::to_string(kButtonLeft));
        MoveTo(750, 150);
        const bool dragged = WaitUntil([&] {
            shot = sway_.Screenshot("HEADLESS-2");
            return shot && BoundsOf(*shot, kBottomPanel).width > 0 && BoundsOf(*shot, kTopPanel).x == x1 + layout::Scale(10, c.dpi);
        });
        ASSERT_TRUE(shot);
        SaveArtifact(*shot, Name() + "_" + c.scale + "_band");
        EXPECT_TRUE(dragged) << "no distance line at the end of the drag";
        const Geometry top = BoundsOf(*shot, kTopPanel), bottom = BoundsOf(*shot, kBottomPanel);
        EXPECT_EQ(top.y, y1 + layout::Scale(10, c.dpi));
        EXPECT_EQ(bottom.y, top.y + m.LineHeight);
        // The outline from (x0, y0) to the pixel before (x1, y1) (the pointer's pixel is the band's
        // far edge): on it every other pixel inverted, the rest kept; off it and off the overlay
        // nothing changed.
        int inverted = 0, kept = 0, outline = 0, changed = 0;
        for (int y = 0; y < shot->height; ++y)
            for (int x = 0; x < shot->width; ++x) {
                if (x >= top.x && x < top.x + top.width && y >= top.y && y < bottom.y + bottom.height) continue;
                const Rgb now = shot->At(x, y), was = before->At(x, y);
                const bool on = x >= x0 && x < x1 && y >= y0 && y < y1 && (x == x0 || x == x1 - 1 || y == y0 || y == y1 - 1);
                if (!on) {
                    changed += now == was ? 0 : 1;
                    continue;
                }
                ++outline;
                if (now == was.Inverted()) ++inverted;
                else if (now == was) ++kept;
            }
        EXPECT_EQ(changed, 0) << "pixels off the band and the overlay changed";
        EXPECT_GE(inverted, outline / 2 - 4);
        EXPECT_GE(kept, outline / 2 - 4);
        EXPECT_EQ(inverted + kept, outline);
        Command("up " + std::to_string(kButtonLeft));

        Command("key " + std::to_string(kKeyEsc));
        EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";
        EXPECT_TRUE(program->Running());
        program.reset();
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 0; }));
    }
}

// Keys typed to the cover: Ctrl+C and Ctrl+Insert put the overlay's text on the clipboard (read
// by wl-paste), the arrows move the pointer by one physical pixel (half a layout unit on the
// scaled output; Shift: ten) and the overlay, the distance and the band follow the move.
TEST_F(WaylandProgramTest, KeysCopyTheTextAndMoveThePointer) {
    constexpr unsigned kCtrl = 29, kShift = 42, kC = 46, kInsert = 110, kRight = 106, kDown = 108;
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    StartTracking();
    if (HasFatalFailure()) return;
    const auto key = [&](unsigned modifier, unsigned k) {
        Command("chord " + std::to_string(modifier) + " " + std::to_string(k));
    };
    const auto paste = [&] { return RunAsUser({"wl-paste", "--no-newline"}, sway_.ClientEnv()).value_or("(nothing)"); };
    const auto shows = [&](const OutputInfo& out, int x, int y) { return Shows(out, x, y); };

    MoveTo(100, 120);
    ASSERT_TRUE(shows(kOut1, 100, 120));
    key(kCtrl, kC);
    EXPECT_TRUE(WaitUntil([&] { return paste() == "100, 120"; })) << paste();

    const auto before = shows(kOut1, 100, 120);
    ASSERT_TRUE(before);
    SaveArtifact(before->Crop({90, 110, 120, 50}), Name() + "_nudge_before");
    key(0, kRight);
    const auto after = shows(kOut1, 101, 120);
    ASSERT_TRUE(after) << "the overlay did not follow the right arrow";
    SaveArtifact(after->Crop({90, 110, 120, 50}), Name() + "_nudge_after");

    // On the scaled output one pixel is half a layout unit.
    MoveTo(700, 100);
    ASSERT_TRUE(shows(kOut2, 761, 201));
    key(0, kRight);
    EXPECT_TRUE(shows(kOut2, 762, 201));
    key(kShift, kDown);
    const auto pressed = shows(kOut2, 762, 211);
    ASSERT_TRUE(pressed);

    // A drag made with the arrows: the distance line, the band, both lines on the clipboard.
    Command("down " + std::to_string(kButtonLeft));
    for (int i = 0; i < 3; ++i) key(kShift, kRight);
    for (int i = 0; i < 2; ++i) key(kShift, kDown);
    const auto dragged = shows(kOut2, 792, 231);
    ASSERT_TRUE(dragged) << "the overlay did not follow the arrows while the button was held";
    SaveArtifact(*dragged, Name() + "_arrow_drag");
    const layout::CoordMetrics m = layout::CoordMetricsFor(kOut2.dpi);
    const Geometry bottom = BoundsOf(*dragged, kBottomPanel);
    ASSERT_GT(bottom.width, 0) << "no distance line";
    const Image expected = RenderTextInk("30, 20", kBottomPanel, m.FontHeight);
    const Image actual = dragged->Crop(InkBounds(*dragged, {bottom.x, bottom.y, bottom.width, m.LineHeight}, kBottomPanel));
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    if (actual.width == expected.width && actual.height == expected.height) {
        EXPECT_EQ(CountDifferent(actual, expected, 8), 0);
    }
    // The band's top row, screen (762, 211) to (791, 211): every other pixel inverted.
    int inverted = 0;
    for (int x = 124; x < 150; ++x) inverted += dragged->At(x, 211) == pressed->At(x, 211).Inverted() ? 1 : 0;
    EXPECT_GE(inverted, 26 / 2 - 1) << "no band";
    key(kCtrl, kInsert);
    EXPECT_TRUE(WaitUntil([&] { return paste() == "792, 231\n30, 20"; })) << paste();
    Command("up " + std::to_string(kButtonLeft));

    // The copy outlives tracking.
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; }));
    const std::string kept = paste();
    std::string shown;
    for (char c : kept) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("clipboard after Esc, read by wl-paste: \"%s\"\n", shown.c_str());
    EXPECT_EQ(kept, "792, 231\n30, 20");
}

// Keys are read through the keymap the compositor sends. wtype's keyboard puts each key it types
// on a code of its own (its c on evdev's Esc code), a Dvorak keyboard has c on the key in I's
// place: Ctrl+C copies by what the keys are, the key in C's place copies nothing there, and no key
// but Esc ends tracking.
TEST_F(WaylandProgramTest, KeysAreReadThroughTheKeymap) {
    constexpr unsigned kCtrl = 29, kShift = 42, kKeyI = 23, kKeyC = 46, kRight = 106;
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    StartTracking();
    if (HasFatalFailure()) return;
    auto dvorak = sway_.Start({LUMIVEX_WL_INPUT, "us", "dvorak"}, "input-dvorak");
    ASSERT_TRUE(dvorak->WaitForLine("ready")) << dvorak->Output();
    size_t dvorakCommands = 0;
    const auto onDvorak = [&](unsigned modifier, unsigned key) {
        ASSERT_TRUE(dvorak->WriteLine("chord " + std::to_string(modifier) + " " + std::to_string(key)));
        ASSERT_TRUE(dvorak->WaitForLine("ok", dvorakCommands++)) << dvorak->Output();
    };
    const auto wtype = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"wtype"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(RunAsUser(argv, sway_.ClientEnv())) << "wtype failed";
    };
    const auto paste = [&] { return RunAsUser({"wl-paste", "--no-newline"}, sway_.ClientEnv()).value_or("(nothing)"); };

    MoveTo(100, 120);
    ASSERT_TRUE(Shows(kOut1, 100, 120));
    wtype({"-M", "ctrl", "c", "-m", "ctrl"});
    EXPECT_TRUE(WaitUntil([&] { return paste() == "100, 120"; })) << paste();

    MoveTo(200, 150);
    ASSERT_TRUE(Shows(kOut1, 200, 150));
    wtype({"c"});                // on evdev's Esc code
    onDvorak(kCtrl, kKeyC);      // Ctrl+J
    onDvorak(kShift, kRight);    // after the keys above: tracking goes on, the pointer moves by ten
    const auto moved = Shows(kOut1, 210, 150);
    ASSERT_TRUE(moved) << "tracking ended, or the arrow did not move the pointer";
    SaveArtifact(*moved, Name() + "_after_keys");
    EXPECT_EQ(ProgramWindows(), 0);
    EXPECT_EQ(paste(), "100, 120") << "a key that is not C copied";

    onDvorak(kCtrl, kKeyI);      // Ctrl+C on Dvorak
    EXPECT_TRUE(WaitUntil([&] { return paste() == "210, 150"; })) << paste();

    wtype({"-k", "Escape"});
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "Esc did not end tracking";
    EXPECT_TRUE(program->Running());
}

// Once the pointer rests the overlay shows the pixel under the compositor's own cursor: a theme
// whose arrow is one pixel at its hot spot shows where that is. Ten one-pixel moves each, checked
// before the next: by the virtual pointer and by sway's own warp (`seat seat0 cursor set`, as
// pointer-warping tools and scripts use) to the middle of the pixel, and by the warp to the
// pixel's corner as such tools give it. Sway computes that warp in single precision: it lands a
// hair short of most whole coordinates and its cursor is then on the pixel before. A compositor
// built with libwayland 1.22 or later reports that position cut to 1/256 (the overlay shows the
// cursor's pixel); one built with an older libwayland (Debian 12's sway) rounds it to the whole
// coordinate and no client can tell: there the overlay may show the coordinate warped to.
TEST_F(WaylandProgramTest, TheOverlayShowsTheCursorsPixelAfterEveryOnePixelMove) {
    constexpr uint32_t kDot = 0xFF00FF;
    WriteCursorTheme(sway_.Dir() / "icons", "lumivex-dot", {{{"default", "left_ptr"}, 1, 0xFF000000u | kDot}});
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch({"XCURSOR_THEME=lumivex-dot"});
    StartTracking();
    if (HasFatalFailure()) return;
    const Rgb dot = Rgb::From(kDot);
    const Geometry bounds = sway_.LayoutBounds();
    enum class Mover { Pointer, Warp, WarpToCorner };
    struct Case {
        const char* name;
        Mover mover;
        int x, y;  // the first pixel
    } cases[] = {{"virtual pointer", Mover::Pointer, 200, 150},
                 {"cursor set, middle", Mover::Warp, 300, 250},
                 {"cursor set, corner", Mover::WarpToCorner, 400, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int x = c.x, y = c.y;
        for (int step = 0; step <= 10; ++step) {
            if (step > 0) (step % 2 == 1 ? x : y) += 1;
            SCOPED_TRACE("pixel " + Coord(x, y));
            switch (c.mover) {
            case Mover::Pointer:
                Command("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " +
                        std::to_string(2 * bounds.width) + " " + std::to_string(2 * bounds.height));
                break;
            case Mover::Warp:
                ASSERT_TRUE(sway_.Msg("seat seat0 cursor set " + std::to_string(x) + ".5 " + std::to_string(y) + ".5"));
                break;
            case Mover::WarpToCorner:
                ASSERT_TRUE(sway_.Msg("seat seat0 cursor set " + std::to_string(x) + " " + std::to_string(y)));
                break;
            }
            std::optional<Image> shot;
            Geometry cursor;
            const auto right = [&] {
                if (cursor.width != 1 || cursor.height != 1) return false;
                if (OverlayShows(*shot, kOut1, cursor.x, cursor.y)) return true;
                const bool short1 = (x - cursor.x == 0 || x - cursor.x == 1) && (y - cursor.y == 0 || y - cursor.y == 1);
                return c.mover == Mover::WarpToCorner && short1 && OverlayShows(*shot, kOut1, x, y);
            };
            const bool shown = WaitUntil([&] {
                shot = sway_.Screenshot(kOut1.name);
                if (!shot) return false;
                cursor = BoundsOf(*shot, dot);
                // Aimed at the middle, the cursor is on the pixel itself.
                return (c.mover == Mover::WarpToCorner || cursor == Geometry{x, y, 1, 1}) && right();
            });
            ASSERT_TRUE(shot);
            if (!shown) SaveArtifact(*shot, Name() + "_" + SafeFileName(c.name) + "_" + SafeFileName(Coord(x, y)));
            ASSERT_TRUE(shown) << "the compositor's cursor at " << cursor.x << "," << cursor.y << " (" << cursor.width
                               << "x" << cursor.height << "); the overlay shows "
                               << (OverlayShows(*shot, kOut1, cursor.x, cursor.y) ? "the cursor's pixel"
                                   : OverlayShows(*shot, kOut1, x, y)            ? "the pixel aimed at"
                                                                                 : "another pixel");
        }
    }
}

// With no offset the overlay stands on the hot spot: a press lands on it, not on the frozen
// picture, so no band starts, while the overlay still shows the second line.
TEST_F(WaylandProgramTest, PressOnTheOverlayStartsNoBand) {
    WriteIni("[Setting]\nDposx=0\nDposy=0\n");
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    StartTracking();
    if (HasFatalFailure()) return;
    MoveTo(300, 200);
    std::optional<Image> before, shot;
    ASSERT_TRUE(WaitUntil([&] {
        before = sway_.Screenshot(kOut1.name);
        return before && BoundsOf(*before, kTopPanel).x == 300 && BoundsOf(*before, kTopPanel).y == 200;
    }));
    Command("down " + std::to_string(kButtonLeft));
    MoveTo(420, 300);
    ASSERT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot(kOut1.name);
        return shot && BoundsOf(*shot, kBottomPanel).x == 420 && BoundsOf(*shot, kTopPanel).y == 300;
    })) << "the overlay did not follow with its second line";
    SaveArtifact(*shot, Name() + "_held");
    // Where the band's top row and left column would run, clear of the overlay in both pictures.
    int changed = 0;
    for (int x = 380; x < 420; ++x) changed += shot->At(x, 200) == before->At(x, 200) ? 0 : 1;
    for (int y = 230; y < 300; ++y) changed += shot->At(300, y) == before->At(300, y) ? 0 : 1;
    EXPECT_EQ(changed, 0) << "a band was drawn";
    Command("up " + std::to_string(kButtonLeft));
    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; }));
}

// A second start exits with 255, leaves the first running and hands it its launch token, with
// which sway gives the first copy's window the focus back; a run keeps the settings file's Left
// and Top (the place cannot be read on Wayland), and writes the offsets as they are.
TEST_F(WaylandProgramTest, SecondStartExitsAndTheFileKeepsThePlace) {
    WriteIni("[Form]\nLeft=123\nTop=45\n[Setting]\nDposx=12\nDposy=7\n");
    // sway's default only marks an activated window as urgent; the focus shows the token arrived.
    ASSERT_TRUE(sway_.Msg("focus_on_window_activation focus"));
    auto program = Launch();
    auto other = sway_.Start({LUMIVEX_WL_WINDOW, "C04020", "elsewhere"}, "elsewhere");
    ASSERT_TRUE(other->WaitForLine("shown")) << other->Output();
    ASSERT_TRUE(WaitUntil([&] { return sway_.FocusedTitle() == "elsewhere"; })) << sway_.Tree();

    const auto token = RunAsUser({LUMIVEX_WL_TOKEN}, sway_.ClientEnv());
    ASSERT_TRUE(token && token->size() > 1) << "no token from sway";
    auto second = std::make_unique<UserProcess>(
        std::vector<std::string>{"/bin/sh", "-c", std::string("\"$0\"; echo \"exit $?\""), LUMIVEX_PROGRAM},
        ProgramEnv({"XDG_ACTIVATION_TOKEN=" + token->substr(0, token->find('\n'))}), sway_.Dir() / "second.log");
    const auto line = second->WaitForLine("exit ");
    ASSERT_TRUE(line) << second->Output();
    EXPECT_EQ(*line, "exit 255");
    EXPECT_TRUE(program->Running());
    EXPECT_EQ(ProgramWindows(), 1);
    EXPECT_TRUE(WaitUntil([&] { return sway_.FocusedTitle() == text::MainCaption; })) << "focused: " << sway_.FocusedTitle();
    other->Kill();

    StartTracking();
    if (HasFatalFailure()) return;
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; }));
    ASSERT_TRUE(sway_.Msg("[app_id=lumivex] kill"));
    ASSERT_TRUE(WaitUntil([&] { return !program->Running(); })) << "the program did not end";
    std::ifstream in(IniPath());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "[Form]\nLeft=123\nTop=45\n[Setting]\nDposx=12\nDposy=7\n");
}

// lumivex --start with a copy running: the copy starts as from its button (its window goes, both
// outputs covered, the overlay follows, Esc brings the window back) and the command ends with 0;
// while tracking it is refused (255) and tracking goes on. What is not the request on the hand-over
// socket is dropped; a plain second start still ends with 255 and starts nothing.
TEST_F(WaylandProgramTest, StartOptionHandsTheStartToTheRunningCopy) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(HandOverSocket()); })) << program->Output();
    MoveTo(100, 120);
    // "\1start" grown or cut, other bytes, the request's word alone: none is the request.
    for (const char* hex : {"0173746172742d", "017374", "ff00", "7374617274"}) {
        SCOPED_TRACE(hex);
        const auto raw = RunAsUser({LUMIVEX_ACTIVATION_PROBE, "raw", HandOverSocket(), hex}, sway_.ClientEnv());
        ASSERT_EQ(raw.value_or("(failed)"), "written\n");
    }
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(ProgramWindows(), 1) << "a malformed message started tracking";
    // The request itself, its sender gone without reading the answer: one start.
    const auto raw = RunAsUser({LUMIVEX_ACTIVATION_PROBE, "raw", HandOverSocket(), "017374617274"}, sway_.ClientEnv());
    ASSERT_EQ(raw.value_or("(failed)"), "written\n");
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 0; })) << "the request was not taken";
    ASSERT_TRUE(WaitUntil([&] {
        const auto shot = sway_.Screenshot(kOut1.name);
        return shot && BoundsOf(*shot, kTopPanel).width > 0;
    })) << "no overlay";
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";

    EXPECT_EQ(RunProgram({"--start"}), "exit 0");
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 0; })) << "the main window stayed";
    std::optional<Image> shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot(kOut1.name);
        return shot && BoundsOf(*shot, kTopPanel).width > 0;
    })) << "no overlay";
    SaveArtifact(*shot, Name() + "_tracking");
    EXPECT_TRUE(sway_.Screenshot(kOut2.name)) << "the second output";
    EXPECT_EQ(RunProgram({"--start"}), "exit 255") << "a start while tracking";
    MoveTo(300, 200);
    EXPECT_TRUE(WaitUntil([&] {
        const auto now = sway_.Screenshot(kOut1.name);
        if (!now) return false;
        const Geometry panel = BoundsOf(*now, kTopPanel);
        return panel.x == 310 && panel.y == 210;
    })) << "the overlay does not follow";
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";

    EXPECT_EQ(RunProgram({}), "exit 255");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ProgramWindows(), 1) << "a plain second start changed something";
    EXPECT_TRUE(program->Running());
}

// lumivex --start with none running: the program starts tracking as soon as its window is there,
// and the window is back after Esc.
TEST_F(WaylandProgramTest, StartOptionWithNoCopyRunningTracksAtOnce) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    MoveTo(100, 120);
    auto program = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PROGRAM, "--start"}, ProgramEnv({}),
                                                 sway_.Dir() / "lumivex.log");
    ASSERT_TRUE(WaitUntil([&] {
        const auto shot = sway_.Screenshot(kOut1.name);
        return shot && BoundsOf(*shot, kTopPanel).width > 0;
    })) << "no overlay; " << program->Output();
    EXPECT_EQ(ProgramWindows(), 0);
    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come";
    EXPECT_TRUE(program->Running());
}

// Wayland chosen without a way of capturing: the program starts, Start shows the error box (the
// reason under the message, the reason on the standard error too), and after OK the main window
// is there and works again.
TEST_F(WaylandProgramTest, WithoutCaptureStartSaysWhyAndTheProgramStaysUsable) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch({"LUMIVEX_DESKTOP=wayland", "LUMIVEX_WAYLAND_CAPTURE=none"});
    EXPECT_TRUE(WaitUntil([&] { return program->Output().find("LUMIVEX_WAYLAND_CAPTURE=none") != std::string::npos; }))
        << program->Output();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        ClickStart();
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 2; })) << "no error box";
        const auto shot = sway_.Screenshot(kOut1.name);
        ASSERT_TRUE(shot);
        SaveArtifact(*shot, Name() + "_box" + std::to_string(round + 1));
        EXPECT_EQ(BoundsOf(*shot, kTopPanel).width, 0) << "an overlay showed";
        Command("key " + std::to_string(kKeyEnter));
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the box did not close";
    }
    EXPECT_TRUE(program->Running());
}

// After tracking on both outputs, the process has no OpenGL library mapped (Qt draws
// its windows in software; nothing of EGL or Mesa comes in behind it).
TEST_F(WaylandProgramTest, NoOpenGlLibraryIsLoaded) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    StartTracking();
    if (HasFatalFailure()) return;
    MoveTo(200, 200);
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; }));
    const std::vector<std::string> gl = GlLibraries(program->Pid());
    std::string list;
    for (const std::string& l : gl) list += "\n  " + l;
    EXPECT_TRUE(gl.empty()) << "mapped:" << list;
    EXPECT_EQ(program->Output().find("client buffer integration"), std::string::npos) << "Qt's note on it is left out";
}

// Esc during the start delay ends the start: the main window comes back and no frozen picture or
// overlay appears afterwards.
TEST_F(WaylandProgramTest, EscDuringTheStartDelayShowsNothing) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    const auto before = sway_.Screenshot(kOut1.name);
    ASSERT_TRUE(before);
    ClickStart();
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";
    // Long past the delay: still the main window, and no overlay on either output.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    int overlays = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const OutputInfo* out : {&kOut1, &kOut2}) {
            const auto shot = sway_.Screenshot(out->name);
            if (shot && BoundsOf(*shot, kTopPanel).width > 0) ++overlays;
        }
    }
    EXPECT_EQ(overlays, 0) << "the overlay appeared after Esc";
    EXPECT_EQ(ProgramWindows(), 1);
    EXPECT_TRUE(program->Running());
}

// Over the cover the pointer shows the default arrow, whatever cursor the window beneath showed: a
// theme whose arrow is a green square and whose text cursor is a red one shows which is drawn.
TEST_F(WaylandProgramTest, TheCoverShowsTheArrowAfterAWindowsOwnCursor) {
    constexpr uint32_t kArrow = 0x00C000, kText = 0xE00000;
    WriteCursorTheme(sway_.Dir() / "icons", "lumivex-squares",
                     {{{"default", "left_ptr"}, 8, 0xFF000000u | kArrow}, {{"text", "xterm"}, 8, 0xFF000000u | kText}});
    const std::vector<std::string> squares = {"XCURSOR_PATH=" + (sway_.Dir() / "icons").string(),
                                              "XCURSOR_THEME=lumivex-squares"};
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    std::vector<std::string> windowEnv = sway_.ClientEnv();
    windowEnv.insert(windowEnv.end(), squares.begin(), squares.end());
    auto field = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_WL_WINDOW, "2040C0", "lumivex-field", "text"},
                                               windowEnv, sway_.Dir() / "field.log");
    ASSERT_TRUE(field->WaitForLine("shown")) << field->Output();
    auto program = Launch(squares);
    // The window takes the left half of the output, the main window (focused) the right.
    auto square = [&](const std::optional<Image>& shot, int x, int y, uint32_t rgb) {
        return shot && NearColour(shot->At(x + 3, y + 3), rgb) && NearColour(shot->At(x + 6, y + 6), rgb);
    };
    MoveTo(100, 300);
    std::optional<Image> shot;
    ASSERT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot(kOut1.name);
        return square(shot, 100, 300, kText);
    })) << "the window's own cursor is not shown";
    SaveArtifact(*shot, Name() + "_window");

    // Start from the keyboard, so the pointer stays over the window until the cover comes.
    Command("key " + std::to_string(kKeySpace));
    ASSERT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot(kOut1.name);
        return ProgramWindows() == 0 && shot && BoundsOf(*shot, kTopPanel).width > 0;
    })) << "tracking did not start";
    EXPECT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot(kOut1.name);
        return square(shot, 100, 300, kArrow);
    })) << "no arrow over the cover";
    SaveArtifact(*shot, Name() + "_cover");
    // Every enter sets it: on the scaled output too (pixel 2 * 60.5 = 121, 2 * 100.5 = 201).
    MoveTo(700, 100);
    EXPECT_TRUE(WaitUntil([&] {
        shot = sway_.Screenshot(kOut2.name);
        return square(shot, 121, 201, kArrow);
    })) << "no arrow over the scaled output's cover";
    if (shot) SaveArtifact(*shot, Name() + "_cover2");
    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; }));
}

// A third output made while the program runs is part of the next start: frozen with the rest, its
// pixels shown with their screen coordinates. (One taken away: NestedProgramTest.)
TEST_F(WaylandProgramTest, AnOutputAddedWhileRunningIsCoveredAtTheNextStart) {
    constexpr uint32_t kGreen = 0x20A040;
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    ASSERT_TRUE(sway_.Msg("create_output"));
    ASSERT_TRUE(sway_.Msg("output HEADLESS-3 mode 640x480 position 1040 0"));
    ASSERT_TRUE(WaitUntil([&] {
        const auto outs = sway_.Outputs();
        return outs.size() == 3 && outs[2].layout == Geometry{1040, 0, 640, 480};
    })) << "sway did not make the third output";
    auto green = ShowWindow("HEADLESS-3", kGreen, "lumivex-green");
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    StartTracking();
    if (HasFatalFailure()) return;
    green->Kill();
    ASSERT_TRUE(WaitUntil([&] { return sway_.Tree().find("lumivex-green") == std::string::npos; }));

    // Frozen, with the overlay at the screen point of its pixel (1040 + 460, 50). (Screen points
    // below 1440 are the scaled output's too, which comes first.)
    MoveTo(1500, 50);
    const layout::CoordMetrics m = layout::CoordMetricsFor(96);
    const std::string text = Coord(1500, 50);
    const Geometry want{470, 60, TextWidth(text, m.FontHeight) + m.WidthMargin, m.LineHeight};
    std::optional<Image> shot;
    Geometry panel;
    const bool placed = WaitUntil([&] {
        shot = sway_.Screenshot("HEADLESS-3");
        if (!shot) return false;
        panel = BoundsOf(*shot, kTopPanel);
        return panel == want;
    });
    ASSERT_TRUE(shot);
    SaveArtifact(*shot, Name() + "_third");
    EXPECT_TRUE(placed) << "panel at " << panel.x << "," << panel.y << " " << panel.width << "x" << panel.height;
    EXPECT_TRUE(NearColour(shot->At(400, 400), kGreen)) << "the third output is not frozen";
    const Geometry ink = InkBounds(*shot, panel, kTopPanel);
    const Image expected = RenderTextInk(text, kTopPanel, m.FontHeight);
    EXPECT_EQ(CountDifferent(shot->Crop(ink), expected, 8), 0);

    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << program->Output();
    EXPECT_TRUE(program->Running());
}

// The program on a sway nested in a headless one (see Sway): outputs WL-1 and WL-2 shaped as the
// headless ones, and the second can be taken away as a real output goes.
class NestedProgramTest : public WaylandProgramTest {
protected:
    NestedProgramTest() : WaylandProgramTest(Sway::Backend::Nested) {}
};
constexpr OutputInfo kWl1{"WL-1", 0, 0, 640, 480, 96};
constexpr OutputInfo kWl2{"WL-2", 640, 0, 800, 600, 192};

// Start covers both outputs; one taken away while tracking leaves the cover, and tracking goes on
// on the other: the overlay follows the pointer with its screen point, a drag draws the distance
// and the band; Esc ends it and the main window comes back. The arrow (the theme's, drawn by the
// compositor as the cover asked) is in `grim -c`'s picture of both outputs while dragging.
TEST_F(NestedProgramTest, AnOutputRemovedWhileTrackingLeavesTrackingOnTheOther) {
    auto red = ShowWindow(kWl1.name, kRed, "lumivex-red");
    auto blue = ShowWindow(kWl2.name, kBlue, "lumivex-blue");
    ASSERT_TRUE(sway_.Msg("focus output WL-1"));
    // The compositor draws the pointer beside the outputs' pictures here: a real arrow, which plain
    // grim pictures leave out.
    auto program = Launch({"XCURSOR_PATH=/usr/share/icons", "XCURSOR_THEME=Adwaita"});
    StartTracking(kWl1);
    if (HasFatalFailure()) return;
    red->Kill();
    blue->Kill();
    ASSERT_TRUE(WaitUntil([&] {
        const std::string tree = sway_.Tree();
        return !tree.empty() && tree.find("lumivex-red") == std::string::npos && tree.find("lumivex-blue") == std::string::npos;
    })) << "the windows did not close";

    // The overlay at the screen point of the pixel under the pointer, its text Qt's rendering.
    const auto shows = [&](const OutputInfo& out, int x, int y, int screenX, int screenY) -> std::optional<Image> {
        const layout::CoordMetrics m = layout::CoordMetricsFor(out.dpi);
        const std::string text = Coord(screenX, screenY);
        const Geometry want{screenX - out.x + layout::Scale(10, out.dpi), screenY - out.y + layout::Scale(10, out.dpi),
                            TextWidth(text, m.FontHeight) + m.WidthMargin, m.LineHeight};
        const Image expected = RenderTextInk(text, kTopPanel, m.FontHeight);
        MoveTo(x, y);
        std::optional<Image> shot;
        const bool seen = WaitUntil([&] {
            shot = sway_.Screenshot(out.name);
            if (!shot || BoundsOf(*shot, kTopPanel) != want) return false;
            const Image actual = shot->Crop(InkBounds(*shot, want, kTopPanel));
            return actual.width == expected.width && actual.height == expected.height &&
                   CountDifferent(actual, expected, 8) == 0;
        });
        if (shot) SaveArtifact(*shot, Name() + "_" + out.name + "_" + SafeFileName(text));
        return seen ? shot : std::nullopt;
    };
    // Both outputs frozen, the overlay on each.
    const auto onSecond = shows(kWl2, 700, 100, 640 + 121, 201);
    ASSERT_TRUE(onSecond) << "no overlay on the scaled output\n" << program->Output();
    EXPECT_TRUE(NearColour(onSecond->At(5, 5), kBlue)) << "the scaled output is not frozen";
    const auto onFirst = shows(kWl1, 100, 120, 100, 120);
    ASSERT_TRUE(onFirst) << "no overlay on the first output";
    EXPECT_TRUE(NearColour(onFirst->At(400, 400), kRed)) << "the first output is not frozen";

    // A drag from one output onto the other, pictured with the pointer.
    MoveTo(500, 40);
    Command("down " + std::to_string(kButtonLeft));
    MoveTo(700, 100);
    ASSERT_TRUE(WaitUntil([&] {
        const auto shot = sway_.Screenshot(kWl2.name);
        return shot && BoundsOf(*shot, kBottomPanel).width > 0;
    })) << "no distance line";
    // The pointer is drawn into a screen copy that asks for it (the compositor draws it for that
    // frame): at layout (700, 100), the scaled output's pixel (121, 201), the arrow's tip, drawn
    // down and to the right of it. Looked for in the scaled output's picture; both outputs in one
    // picture with it are kept with the artifacts (grim writes that one as RGBA, which the tests'
    // reader does not take).
    const auto plain = sway_.Screenshot(kWl2.name);
    ASSERT_TRUE(plain);
    const fs::path second = sway_.Dir() / "second-with-pointer.png", both = sway_.Dir() / "both-with-pointer.png";
    int arrow = 0;
    WaitUntil([&] {
        if (!RunAsUser({"grim", "-c", "-o", kWl2.name, second.string()}, sway_.ClientEnv())) return false;
        const auto withPointer = LoadPng(second);
        if (!withPointer) return false;
        arrow = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) arrow += withPointer->At(121 + x, 201 + y) == plain->At(121 + x, 201 + y) ? 0 : 1;
        return arrow > 20;
    }, 5s);
    EXPECT_GT(arrow, 20) << "no pointer drawn over the cover";
    ASSERT_TRUE(RunAsUser({"grim", "-c", both.string()}, sway_.ClientEnv()));
    std::error_code ec;
    fs::copy_file(both, ArtifactDir() / (Name() + "_both_outputs_with_pointer.png"), fs::copy_options::overwrite_existing, ec);
    Command("up " + std::to_string(kButtonLeft));

    // The scaled output goes, the pointer on the other.
    MoveTo(100, 120);
    ASSERT_TRUE(sway_.CloseNestedOutput(kWl2.name));
    ASSERT_TRUE(WaitUntil([&] { return sway_.Outputs().size() == 1; })) << "the output stayed";

    // Tracking goes on on the first output.
    const auto before = shows(kWl1, 300, 200, 300, 200);
    ASSERT_TRUE(before) << "the overlay does not follow the pointer after the output went\n" << program->Output();
    EXPECT_EQ(ProgramWindows(), 0) << "tracking ended\n" << program->Output();
    Command("down " + std::to_string(kButtonLeft));
    MoveTo(420, 300);
    const layout::CoordMetrics m = layout::CoordMetricsFor(kWl1.dpi);
    const Image expected = RenderTextInk(Coord(120, 100), kBottomPanel, m.FontHeight);
    std::optional<Image> dragged;
    const bool distance = WaitUntil([&] {
        dragged = sway_.Screenshot(kWl1.name);
        if (!dragged) return false;
        const Geometry bottom = BoundsOf(*dragged, kBottomPanel);
        if (bottom.x != 430 || bottom.y != 310 + m.LineHeight) return false;
        const Image actual = dragged->Crop(InkBounds(*dragged, {bottom.x, bottom.y, bottom.width, m.LineHeight}, kBottomPanel));
        return actual.width == expected.width && actual.height == expected.height && CountDifferent(actual, expected, 8) == 0;
    });
    ASSERT_TRUE(dragged);
    SaveArtifact(*dragged, Name() + "_dragging_after");
    EXPECT_TRUE(distance) << "no distance line after the output went";
    // The band's top row from the press to the pointer: every other pixel inverted.
    int inverted = 0, kept = 0;
    for (int x = 301; x < 419; ++x) {
        const Rgb now = dragged->At(x, 200), was = before->At(x, 200);
        if (now == was.Inverted()) ++inverted;
        else if (now == was) ++kept;
    }
    EXPECT_GE(inverted, 118 / 2 - 1) << "no band";
    EXPECT_GE(kept, 118 / 2 - 1);
    Command("up " + std::to_string(kButtonLeft));

    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back\n" << program->Output();
    EXPECT_TRUE(WaitUntil([&] {
        const auto live = sway_.Screenshot(kWl1.name);
        return live && !NearColour(live->At(400, 400), kRed);
    })) << "the frozen picture stayed after Esc";
    EXPECT_TRUE(program->Running());
}

// The output under the pointer goes while tracking: the pointer lands on the other, where the
// overlay follows it; Esc ends tracking, and the next start covers what is left and tracks there.
TEST_F(NestedProgramTest, AnOutputGoneWhileTrackingLeavesTheProgramUsable) {
    ASSERT_TRUE(sway_.Msg("focus output WL-1"));
    auto program = Launch();
    StartTracking(kWl1);
    if (HasFatalFailure()) return;
    const auto overlayAt = [&](const OutputInfo& out, int x, int y) {
        return WaitUntil([&] {
            const auto shot = sway_.Screenshot(out.name);
            return shot && BoundsOf(*shot, kTopPanel).x == x && BoundsOf(*shot, kTopPanel).y == y;
        });
    };
    MoveTo(700, 100);
    ASSERT_TRUE(overlayAt(kWl2, 121 + 20, 201 + 20)) << "no overlay on the scaled output";
    ASSERT_TRUE(sway_.CloseNestedOutput(kWl2.name));
    ASSERT_TRUE(WaitUntil([&] { return sway_.Outputs().size() == 1; })) << "the output stayed";
    MoveTo(200, 150);
    EXPECT_TRUE(overlayAt(kWl1, 210, 160)) << "the overlay does not follow on the output left\n" << program->Output();
    EXPECT_EQ(ProgramWindows(), 0) << "tracking ended\n" << program->Output();
    Command("key " + std::to_string(kKeyEsc));
    ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back\n" << program->Output();

    StartTracking(kWl1);
    if (HasFatalFailure()) return;
    MoveTo(300, 200);
    EXPECT_TRUE(overlayAt(kWl1, 310, 210)) << "the next start does not track\n" << program->Output();
    if (const auto shot = sway_.Screenshot(kWl1.name)) SaveArtifact(*shot, Name() + "_second_start");
    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << program->Output();
    EXPECT_TRUE(program->Running());
}

// Help: the program's own viewer with the first page of the contents; a link leads to its page; a
// second help command while it is open opens no other and does not activate it; the viewer goes
// with the program.
TEST_F(WaylandProgramTest, HelpOpensOneViewerThatFollowsLinksAndGoesWithTheProgram) {
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch();
    MenuCommand(kKeyH);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(text::HelpWindowTitle) == 1; })) << sway_.Tree();
    auto seen = [&](const char* html) {
        std::optional<Geometry> at;
        const Image ink = RenderPageInk(html);
        WaitUntil([&] {
            const auto shot = sway_.Screenshot(kOut1.name);
            const auto viewer = WindowRect(text::HelpWindowTitle);
            at = shot && viewer ? FindInk(*shot, *viewer, ink) : std::nullopt;
            return at.has_value();
        });
        return at;
    };
    EXPECT_TRUE(seen("<h1>Lumivex について</h1>")) << "the first page's heading is not shown";
    if (const auto shot = sway_.Screenshot(kOut1.name)) SaveArtifact(*shot, Name() + "_viewer");

    const auto viewer = WindowRect(text::HelpWindowTitle);
    ASSERT_TRUE(viewer);
    const int pageLeft = viewer->x + viewer->width * 2 / 5;
    const auto shot = sway_.Screenshot(kOut1.name);
    ASSERT_TRUE(shot);
    const Geometry link = FirstLinkBounds(*shot, {pageLeft, viewer->y, viewer->x + viewer->width - pageLeft, viewer->height});
    ASSERT_GT(link.width, 0) << "no link on the first page";
    MoveTo(link.x + link.width / 2, link.y + link.height / 2);
    Click();
    EXPECT_TRUE(seen("<h1>位置表示の開始と終了</h1>")) << "the link did not lead to its page";
    if (const auto linked = sway_.Screenshot(kOut1.name)) SaveArtifact(*linked, Name() + "_linked");

    // The main window in front again; help once more, then the version dialog as a barrier.
    ASSERT_TRUE(sway_.Msg("[title=\"^Lumivex$\"] focus"));
    ASSERT_TRUE(WaitUntil([&] { return sway_.FocusedTitle() == text::MainCaption; })) << sway_.Tree();
    MenuCommand(kKeyH);
    if (HasFatalFailure()) return;
    MenuCommand(kKeyV);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(text::VersionCaption) == 1; })) << sway_.Tree();
    Command("key " + std::to_string(kKeyEnter));
    ASSERT_TRUE(WaitUntil([&] { return WindowsTitled(text::VersionCaption) == 0; }));
    EXPECT_EQ(WindowsTitled(text::HelpWindowTitle), 1) << "a second viewer";
    EXPECT_TRUE(WaitUntil([&] { return sway_.FocusedTitle() == text::MainCaption; })) << "focused: " << sway_.FocusedTitle();

    ASSERT_TRUE(sway_.Msg("[title=\"^Lumivex$\"] kill"));
    ASSERT_TRUE(WaitUntil([&] { return !program->Running(); })) << "the program did not end";
    EXPECT_EQ(WindowsTitled(text::HelpWindowTitle), 0);
    EXPECT_EQ(ProgramWindows(), 0);
}

// ---- The desktop portal's way: the stand-in portal on a private session bus -----------------------

class PortalProgramTest : public WaylandProgramTest {
protected:
    void SetUp() override {
        WaylandProgramTest::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        bus_ = sway_.StartPrivateBus(why);
        ASSERT_TRUE(bus_) << why;
    }
    std::vector<std::string> PortalEnv() const {
        return {"DBUS_SESSION_BUS_ADDRESS=" + sway_.BusAddress(), "LUMIVEX_WAYLAND_CAPTURE=portal"};
    }
    // The stand-in portal answering with `args` (see PortalStandIn.cpp).
    std::unique_ptr<UserProcess> StandIn(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {LUMIVEX_PORTAL_STAND_IN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = sway_.ClientEnv();
        env.push_back(PortalEnv().front());
        auto p = std::make_unique<UserProcess>(argv, env, sway_.Dir() / "stand-in.log");
        EXPECT_TRUE(p->WaitForLine("ready")) << p->Output();
        return p;
    }
    // A picture of the whole layout at scale 2 (1040x480 logical units) in one colour.
    fs::path LayoutPicture(uint32_t rgb) {
        QImage img(2080, 960, QImage::Format_RGB32);
        img.fill(QColor::fromRgb(static_cast<QRgb>(rgb)));
        const fs::path p = sway_.Dir() / "layout.png";
        EXPECT_TRUE(img.save(QString::fromStdString(p.string()), "PNG"));
        chmod(p.c_str(), 0644);
        return p;
    }

    // Whether the main window is in sway's tree. On the portal's way the program's key catcher (a
    // window of its own, titled "Lumivex keys") is there from Start until a cover has the keyboard.
    bool MainWindowShown() {
        const std::string tree = sway_.Tree();
        return tree.find(std::string("\"name\": \"") + text::MainCaption + "\"") != std::string::npos;
    }

    std::unique_ptr<UserProcess> bus_;
};

// The portal's picture is what freezes: the cover shows it (not the live screen) with the overlay
// beside the pointer; Esc ends tracking.
TEST_F(PortalProgramTest, ThePortalsPictureFreezesAndTheOverlayFollows) {
    constexpr uint32_t kGreen = 0x208040;
    auto portal = StandIn({"serve", LayoutPicture(kGreen).string()});
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch(PortalEnv());
    ClickStart();
    ASSERT_TRUE(WaitUntil([&] { return !MainWindowShown(); })) << "the main window stayed";
    // Sway draws a full-screen window on an output only once that output has had the focus.
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    MoveTo(200, 150);
    std::optional<Image> shot;
    const bool shown = WaitUntil([&] {
        shot = sway_.Screenshot(kOut1.name);
        return shot && shot->At(5, 5) == Rgb::From(kGreen) && BoundsOf(*shot, kTopPanel).x == 210 &&
               BoundsOf(*shot, kTopPanel).y == 160;
    });
    if (shot) SaveArtifact(*shot, Name() + "_covered");
    EXPECT_TRUE(shown) << program->Output() << portal->Output();
    EXPECT_TRUE(portal->WaitForLine("call ")) << portal->Output();
    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";
}

// Where the compositor has layer shell and viewports (KWin; sway too), the portal's picture is
// shown by layer surfaces of the program's own: each output's part pixel for pixel, the scaled
// output's part a window into the whole picture (its rows a whole picture apart), the other's the
// pixel under each of its pixels' centres. Whatever kind of PNG the portal writes: 8-bit RGB and
// RGBA (the core's decoder, row by row) and 16-bit (Qt's reader).
TEST_F(PortalProgramTest, TheLayerCoverShowsEachOutputsPartPixelForPixel) {
    QImage img(2080, 960, QImage::Format_RGB32);  // the layout (1040x480 units) at scale 2
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x ^ y) & 255));
    const struct {
        const char* name;
        QImage::Format format;
    } files[] = {{"rgb8", QImage::Format_RGB32}, {"rgba8", QImage::Format_ARGB32}, {"rgba16", QImage::Format_RGBA64}};
    std::unique_ptr<UserProcess> portal, program;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const fs::path picture = sway_.Dir() / (std::string("pattern-") + file.name + ".png");
        ASSERT_TRUE(img.convertToFormat(file.format).save(QString::fromStdString(picture.string()), "PNG"));
        chmod(picture.c_str(), 0644);
        // The program looks for the portal as it starts: one stand-in first, another in its place
        // for each further file.
        portal.reset();
        portal = StandIn({"serve", picture.string()});
        if (!program) {
            ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
            program = Launch(PortalEnv());
        }
        StartTracking();
        if (HasFatalFailure()) return;
        const auto shot1 = sway_.Screenshot(kOut1.name);
        const auto shot2 = sway_.Screenshot(kOut2.name);
        ASSERT_TRUE(shot1 && shot2);
        SaveArtifact(*shot1, Name() + "_" + file.name + "_1");
        SaveArtifact(*shot2, Name() + "_" + file.name + "_2");
        const Geometry overlay = BoundsOf(*shot1, kTopPanel);
        auto at = [&](int x, int y) { return Rgb::From(img.pixel(x, y) & 0xFFFFFF); };
        int wrong1 = 0, wrong2 = 0;
        for (int y = 0; y < kOut1.height; ++y)
            for (int x = 0; x < kOut1.width; ++x)
                if (!(x >= overlay.x && x < overlay.x + overlay.width + 20 && y >= overlay.y && y < overlay.y + overlay.height))
                    wrong1 += shot1->At(x, y) == at(2 * x + 1, 2 * y + 1) ? 0 : 1;
        for (int y = 0; y < kOut2.height; ++y)
            for (int x = 0; x < kOut2.width; ++x) wrong2 += shot2->At(x, y) == at(1280 + x, y) ? 0 : 1;
        EXPECT_EQ(wrong1, 0);
        EXPECT_EQ(wrong2, 0);
        Command("key " + std::to_string(kKeyEsc));
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the main window did not come back";
    }
}

// The portal's way draws its covers with Qt in software too: no OpenGL library is mapped.
TEST_F(PortalProgramTest, NoOpenGlLibraryIsLoaded) {
    auto portal = StandIn({"serve", LayoutPicture(0x208040).string()});
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    auto program = Launch(PortalEnv());
    ClickStart();
    ASSERT_TRUE(WaitUntil([&] { return !MainWindowShown(); })) << "the main window stayed";
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    MoveTo(200, 150);
    ASSERT_TRUE(WaitUntil([&] {
        const auto shot = sway_.Screenshot(kOut1.name);
        return shot && BoundsOf(*shot, kTopPanel).width > 0;
    })) << "no overlay";
    const std::vector<std::string> gl = GlLibraries(program->Pid());
    std::string list;
    for (const std::string& l : gl) list += "\n  " + l;
    EXPECT_TRUE(gl.empty()) << "mapped:" << list;
    Command("key " + std::to_string(kKeyEsc));
}

// The portal refuses: nothing could take a key, so tracking ends at once, the main window comes
// back and the error box says why (a stored refusal: how to allow it again); after OK the program
// goes on.
TEST_F(PortalProgramTest, ARefusedCaptureEndsTrackingAndSaysWhy) {
    struct Case {
        std::vector<std::string> standIn;
        CaptureProblem problem;
    } cases[] = {
        {{"refuse", "2"}, CaptureProblem::PortalFailed},
        {{"--permission=no", "refuse", "2"}, CaptureProblem::Denied},
    };
    ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standIn.front());
        auto portal = StandIn(c.standIn);
        auto program = Launch(PortalEnv());
        ClickStart();
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 2; })) << "no error box\n" << program->Output();
        const auto shot = sway_.Screenshot(kOut1.name);
        if (shot) SaveArtifact(*shot, Name() + "_box_" + std::to_string(static_cast<int>(c.problem)));
        // The box's reason is also written to the error stream, which the test can read.
        EXPECT_NE(program->Output().find(text::CaptureProblemText(c.problem)), std::string::npos) << program->Output();
        Command("key " + std::to_string(kKeyEnter));
        EXPECT_TRUE(WaitUntil([&] { return ProgramWindows() == 1; })) << "the box did not close";
        EXPECT_TRUE(program->Running());
        program.reset();
        ASSERT_TRUE(WaitUntil([&] { return ProgramWindows() == 0; }));
    }
}

}  // namespace
}  // namespace lumivex::e2e::wayland
