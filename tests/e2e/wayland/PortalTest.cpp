// The capture through the desktop portal and the cover of full-screen Qt windows: a stand-in portal
// on a private session bus, the probe (the program's module on Qt's Wayland platform) on headless
// sway with two outputs, the second at scale 2. What the probe keeps, what the screen shows under
// the cover, where input arrives, and each way the portal can fail.
// Qt before gtest before Xlib (through the harness): Xlib's macros would break both.
#include "wayland/LayoutPicture.h"
#include "wayland/PortalScreens.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include "KeymapCases.h"
#include "SwayHarness.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::e2e::wayland {
namespace {

namespace fs = std::filesystem;
using lumivex::CaptureProblem;
using lumivex::wayland::Output;
using lumivex::wayland::LayoutCut;
using lumivex::wayland::OutputPixels;

constexpr unsigned kButtonLeft = 272, kButtonRight = 273;  // BTN_LEFT, BTN_RIGHT
constexpr unsigned kKeyEsc = 1;                            // KEY_ESC

// A picture of cells 4 pixels wide whose colour tells where it is: any part taken from the wrong
// place, at the wrong factor or mirrored shows a different colour. Scaled by a whole factor
// that divides the cell, every cell stays one colour.
QRgb PatternAt(int x, int y) {
    const int cx = x / 4, cy = y / 4;
    return qRgb((cx * 7) & 0xFF, (cy * 11) & 0xFF, ((cx + cy) & 1) ? 220 : 40);
}
QImage Pattern(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.setPixel(x, y, PatternAt(x, y));
    return img;
}

// Pixels of `part` that differ from the pattern read at (x0 + px * step, y0 + py * step).
int CountOffPattern(const QImage& part, int x0, int y0, double step) {
    int off = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if ((part.pixel(x, y) & 0xFFFFFF) !=
                (PatternAt(x0 + static_cast<int>(x * step), y0 + static_cast<int>(y * step)) & 0xFFFFFF))
                ++off;
    return off;
}

// ---- Cutting the picture of the layout into the outputs ------------------------------------------

// The picture's rows, top to bottom, through the cut into pictures of the outputs' own sizes.
std::vector<QImage> CutRows(const QImage& picture, const std::vector<Output>& outputs, std::string& error) {
    auto cut = LayoutCut::Of(picture.width(), picture.height(), outputs, error);
    if (!cut) return {};
    std::vector<QImage> parts;
    std::vector<OutputPixels> into;
    for (const Output& o : outputs) {
        parts.emplace_back(o.pixelWidth, o.pixelHeight, QImage::Format_RGB32);
        parts.back().fill(0);
        into.push_back({reinterpret_cast<uint32_t*>(parts.back().bits()), static_cast<int>(parts.back().bytesPerLine())});
    }
    const QImage rows = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rows.height(); ++y) cut->Row(y, reinterpret_cast<const uint32_t*>(rows.constScanLine(y)), into);
    if (!cut->Done()) error = "rows left unwritten";
    return parts;
}

TEST(PortalSplitTest, EachOutputGetsItsLayoutRectangleAtItsOwnPixelSize) {
    struct Case {
        const char* name;
        std::vector<Output> outputs;
        int pictureWidth, pictureHeight;
        // Per output: where its part starts in the picture and picture pixels per output pixel.
        std::vector<std::array<double, 3>> expected;
    } cases[] = {
        {"side by side, picture at the larger scale: the scale-1 output halved, the other 1:1",
         {{"A", 0, 0, 640, 480, 640, 480}, {"B", 640, 0, 400, 300, 800, 600}}, 2080, 960,
         {{0, 0, 2}, {1280, 0, 1}}},
        {"picture at scale 1: the scale-2 output doubled",
         {{"A", 0, 0, 640, 480, 640, 480}, {"B", 640, 0, 400, 300, 800, 600}}, 1040, 480,
         {{0, 0, 1}, {640, 0, 0.5}}},
        {"stacked, the layout starting above and left of zero",
         {{"A", -200, -300, 400, 300, 400, 300}, {"B", 0, 0, 320, 240, 640, 480}}, 1040, 1080,
         {{0, 0, 2}, {400, 600, 1}}},
        {"a layout in pixels (GNOME's physical mode): a scale-2 output as wide in it as in pixels",
         {{"A", 0, 0, 640, 400, 640, 400}, {"B", 640, 0, 1280, 800, 1280, 800, 2}}, 1920, 800,
         {{0, 0, 1}, {640, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Translucent pixels: the outputs' pictures are opaque whatever the file said.
        QImage picture = Pattern(c.pictureWidth, c.pictureHeight).convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) row[x] = (row[x] & 0xFFFFFF) | 0x40000000u;
        }
        const auto parts = CutRows(picture, c.outputs, error);
        ASSERT_EQ(parts.size(), c.outputs.size()) << error;
        EXPECT_TRUE(error.empty()) << error;
        for (size_t i = 0; i < parts.size(); ++i) {
            SCOPED_TRACE(c.outputs[i].name);
            const auto& [x0, y0, step] = c.expected[i];
            EXPECT_EQ(CountOffPattern(parts[i], static_cast<int>(x0), static_cast<int>(y0), step), 0);
            int translucent = 0;
            for (int y = 0; y < parts[i].height(); ++y)
                for (int x = 0; x < parts[i].width(); ++x) translucent += qAlpha(parts[i].pixel(x, y)) != 255;
            EXPECT_EQ(translucent, 0);
        }
    }
}

// The monitor's DPI is 96 times this factor: the layout's own where the layout is logical, a
// fractional one too (Qt gives a window there the next whole factor), the surface's where the
// layout is in pixels (GNOME's physical layout mode).
TEST(PortalOutputTest, TheScaleFactorIsTheLayoutsWhereItIsLogical) {
    struct Case {
        const char* name;
        int width, pixelWidth;
        double pixelRatio, ratio;
    } cases[] = {
        {"scale 1", 1280, 1280, 1, 1},
        {"logical layout, scale 2", 1280, 2560, 2, 2},
        {"logical layout, 125 %: a surface gets 2", 2048, 2560, 2, 1.25},
        {"logical layout, 150 %: a surface gets 2", 1704, 2560, 2, 2560.0 / 1704},
        {"physical layout, scale 2: the layout is in pixels", 2560, 2560, 2, 2},
        {"no surface factor known", 1280, 2560, 0, 2},
    };
    for (const Case& c : cases) {
        Output o;
        o.width = c.width;
        o.pixelWidth = c.pixelWidth;
        o.pixelRatio = c.pixelRatio;
        EXPECT_DOUBLE_EQ(o.Ratio(), c.ratio) << c.name;
    }
}

TEST(PortalSplitTest, APictureThatDoesNotFitTheLayoutIsRefused) {
    const std::vector<Output> outputs = {{"A", 0, 0, 640, 480, 640, 480}, {"B", 640, 0, 400, 300, 800, 600}};
    for (QSize size : {QSize(300, 300), QSize(1040, 960), QSize(0, 0)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        std::string error;
        EXPECT_FALSE(LayoutCut::Of(size.width(), size.height(), outputs, error));
        EXPECT_FALSE(error.empty());
    }
}

// ---- The probe on sway, the stand-in portal on a private bus ---------------------------------------

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        bus_ = sway_.StartPrivateBus(why);
        ASSERT_TRUE(bus_) << why;
        env_ = sway_.ClientEnv();
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + sway_.BusAddress());
        // Qt sets its own pointer image: the harness's blank one keeps it out of the screenshots.
        env_.push_back("XCURSOR_PATH=" + (sway_.Dir() / "icons").string());
        env_.push_back("XCURSOR_THEME=lumivex-blank");
        // A pictures folder that exists: a response 1 is then the user's "no".
        env_.push_back("XDG_PICTURES_DIR=" + sway_.Dir().string());
    }

    fs::path WriteFixture(const QImage& img, const std::string& name) {
        const fs::path p = sway_.Dir() / name;
        EXPECT_TRUE(img.save(QString::fromStdString(p.string()), "PNG"));
        chmod(p.c_str(), 0644);
        return p;
    }

    std::unique_ptr<UserProcess> StandIn(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {LUMIVEX_PORTAL_STAND_IN};
        argv.insert(argv.end(), args.begin(), args.end());
        auto p = std::make_unique<UserProcess>(argv, env_, sway_.Dir() / ("stand-in-" + std::to_string(standIns_++) + ".log"));
        EXPECT_TRUE(p->WaitForLine("ready")) << p->Output();
        return p;
    }

    std::unique_ptr<UserProcess> Probe(const std::vector<std::string>& env, const std::string& log = "probe") {
        auto p = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PORTAL_PROBE}, env,
                                               sway_.Dir() / (log + ".log"));
        EXPECT_TRUE(p->WaitForLine("ready")) << p->Output();
        return p;
    }

    // Sends a command and returns the next line that starts with `answer`.
    static std::string Ask(UserProcess& probe, const std::string& command, const std::string& answer) {
        const size_t before = probe.CountLines(answer);
        EXPECT_TRUE(probe.WriteLine(command));
        const auto line = probe.WaitForLine(answer, before);
        EXPECT_TRUE(line) << command << "\n" << probe.Output();
        return line.value_or("");
    }

    QImage Saved(UserProcess& probe, int output) {
        const fs::path p = sway_.Dir() / ("picture-" + std::to_string(output) + "-" + std::to_string(saves_++) + ".png");
        EXPECT_EQ(Ask(probe, "save " + std::to_string(output) + " " + p.string(), "save"), "saved " + std::to_string(output));
        return QImage(QString::fromStdString(p.string())).convertToFormat(QImage::Format_RGB32);
    }

    Sway sway_;
    std::unique_ptr<UserProcess> bus_;
    std::vector<std::string> env_;
    int standIns_ = 0, saves_ = 0;
};

// The picture of the layout at the larger scale (2080x960 for 1040x480 logical units): each
// output's picture is its part, the scale-2 output's 1:1, the other's halved; a portal that answers
// before its call returns is heard too. The program's events run while the portal works, the
// request asks without a dialog, the permission is looked up first, and the file the portal wrote
// for the request is gone once read.
TEST_F(PortalTest, CaptureCutsThePortalPictureIntoTheOutputs) {
    const fs::path png = WriteFixture(Pattern(2080, 960), "layout.png");
    auto probe = Probe(env_);
    EXPECT_TRUE(probe->WaitForExactLine("output 0 HEADLESS-1 0 0 640 480 640 480")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("output 1 HEADLESS-2 640 0 400 300 800 600")) << probe->Output();

    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--permission=yes", "serve", png.string(), "300"},
                                                 std::vector<std::string>{"serve-early", png.string()}}) {
        SCOPED_TRACE(mode[0]);
        auto portal = StandIn(mode);
        const size_t ran = probe->CountLines("event-ran");
        EXPECT_EQ(Ask(*probe, "capture", "capture"), "captured");
        const auto call = portal->WaitForLine("call ");
        ASSERT_TRUE(call) << portal->Output();
        EXPECT_NE(call->find("call \"\" interactive=false token="), std::string::npos) << *call;
        ASSERT_TRUE(probe->WaitForLine("event-ran", ran)) << probe->Output();
        if (mode[0] == "--permission=yes") {
            // The event queued when the capture began ran while the portal took its 300 ms.
            const std::string out = probe->Output();
            EXPECT_LT(out.rfind("event-ran"), out.rfind("captured")) << out;
            const std::string log = portal->Output();
            EXPECT_LT(log.find("lookup screenshot screenshot"), log.find("call ")) << log;
        }

        EXPECT_EQ(CountOffPattern(Saved(*probe, 0), 0, 0, 2), 0);
        const QImage second = Saved(*probe, 1);
        EXPECT_EQ(second.size(), QSize(800, 600));
        EXPECT_EQ(CountOffPattern(second, 1280, 0, 1), 0);

        const auto served = portal->WaitForLine("served ");
        ASSERT_TRUE(served);
        EXPECT_FALSE(fs::exists(served->substr(7))) << "the portal's file was left behind";
        EXPECT_TRUE(fs::exists(png)) << "the file it was copied from is not the portal's";
    }
}

// Only the file this request produced is removed: a picture named by the portal that was there
// before the request, or a link, is left alone (a link is not even followed).
TEST_F(PortalTest, OnlyTheFileMadeForTheRequestIsRemoved) {
    const fs::path png = WriteFixture(Pattern(2080, 960), "older.png");
    const fs::path link = sway_.Dir() / "link.png";
    fs::create_symlink(png, link);
    const passwd* pw = getpwnam(kTestUser);
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(chown(png.c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(lchown(link.c_str(), pw->pw_uid, pw->pw_gid), 0);
    auto probe = Probe(env_);
    {
        auto portal = StandIn({"uri", "file://" + png.string()});
        EXPECT_EQ(Ask(*probe, "capture", "capture"), "captured");
        EXPECT_TRUE(fs::exists(png)) << "a file older than the request was removed";
    }
    {
        auto portal = StandIn({"uri", "file://" + link.string()});
        const std::string answer = Ask(*probe, "capture", "capture");
        EXPECT_EQ(answer.rfind("capture-failed " + std::to_string(static_cast<int>(CaptureProblem::BadPicture)) + " ", 0), 0u)
            << answer;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::exists(png));
    }
}

// The cover shows each output's picture pixel for pixel (grim), reports the pointer in physical
// pixels of the output under it with the layout point, buttons and Esc, shows a changed
// rectangle after Repaint, reports windows closed from outside, and goes away on HideCover.
TEST_F(PortalTest, CoverShowsThePicturesAndReportsInput) {
    const fs::path png = WriteFixture(Pattern(2080, 960), "layout.png");
    auto portal = StandIn({"serve", png.string()});
    auto input = sway_.Start({LUMIVEX_WL_INPUT}, "input");
    ASSERT_TRUE(input->WaitForLine("ready")) << input->Output();
    auto probe = Probe(env_);
    ASSERT_EQ(Ask(*probe, "capture", "capture"), "captured");
    const QImage parts[] = {Saved(*probe, 0), Saved(*probe, 1)};
    ASSERT_EQ(Ask(*probe, "cover", "cover"), "covered");
    // Sway draws a full-screen window mapped onto an output without focus only once that output
    // has had the focus (the portal path is for other compositors; sway is only the test bed).
    for (const char* name : {"HEADLESS-1", "HEADLESS-2"}) EXPECT_TRUE(sway_.Msg(std::string("focus output ") + name));

    auto shot = [&](int i) {
        const auto img = sway_.Screenshot(i == 0 ? "HEADLESS-1" : "HEADLESS-2");
        EXPECT_TRUE(img);
        return img.value_or(Image{});
    };
    auto differs = [&](int i, const Image& img) {
        if (img.width != parts[i].width() || img.height != parts[i].height()) return -1;
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) n += Rgb::From(parts[i].pixel(x, y) & 0xFFFFFF) != img.At(x, y);
        return n;
    };
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        Image covered;
        EXPECT_TRUE(WaitUntil([&] { return differs(i, covered = shot(i)) == 0; }))
            << "differing pixels: " << differs(i, covered);
        SaveArtifact(covered, "PortalTest_covered" + std::to_string(i + 1));
    }

    size_t commands = 0;
    auto command = [&](const std::string& line) {
        ASSERT_TRUE(input->WriteLine(line));
        ASSERT_TRUE(input->WaitForLine("ok", commands++)) << line << "\n" << input->Output();
    };
    // To the middle of layout unit (x, y).
    auto moveTo = [&](int x, int y) {
        const Geometry b = sway_.LayoutBounds();
        command("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " +
                std::to_string(2 * b.width) + " " + std::to_string(2 * b.height));
    };
    struct Case {
        int x, y;
        const char* expected;
    } cases[] = {
        {10, 20, "motion 0 10 20 10.5 20.5"},
        {639, 479, "motion 0 639 479 639.5 479.5"},
        {640, 0, "motion 1 1 1 640.5 0.5"},
        {740, 50, "motion 1 201 101 740.5 50.5"},
        {1039, 299, "motion 1 799 599 1039.5 299.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        moveTo(c.x, c.y);
        EXPECT_TRUE(probe->WaitForExactLine(c.expected)) << probe->Output();
    }
    moveTo(700, 100);
    command("down " + std::to_string(kButtonLeft));
    command("up " + std::to_string(kButtonLeft));
    command("down " + std::to_string(kButtonRight));
    command("up " + std::to_string(kButtonRight));
    EXPECT_TRUE(probe->WaitForExactLine("down 1 272 121 201")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("up 1 272 121 201")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("down 1 273 121 201")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("up 1 273 121 201")) << probe->Output();
    command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(probe->WaitForExactLine("key 1 Escape")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("keyup 1 Escape")) << probe->Output();
    ExpectKeysThroughTheKeymap(sway_, command, *probe);

    // A rectangle of physical pixels on the scaled output, changed in the picture and repainted.
    ASSERT_EQ(Ask(*probe, "fill 1 100 60 50 40 00FF00", "filled"), "filled");
    const Rgb green{0, 255, 0};
    Image filled;
    EXPECT_TRUE(WaitUntil([&] {
        filled = shot(1);
        return filled.width == 800 && CountNot(filled, {100, 60, 50, 40}, green) == 0;
    })) << "the repainted rectangle did not show";
    SaveArtifact(filled, "PortalTest_repainted2");

    EXPECT_TRUE(sway_.Msg("[title=\"Lumivex cover\"] kill"));
    EXPECT_TRUE(probe->WaitForExactLine("closed 0")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("closed 1")) << probe->Output();

    ASSERT_EQ(Ask(*probe, "cover", "cover"), "covered");
    EXPECT_EQ(Ask(*probe, "hide", "hidden"), "hidden");
    EXPECT_TRUE(WaitUntil([&] { return differs(0, shot(0)) > 640 * 480 / 2; })) << "the cover stayed";
    EXPECT_EQ(probe->CountLines("closed"), 2u) << "hiding the cover reported it closed";
}

// Every way the portal can fail gives its reason (and a detail for the log); the probe of
// availability tells a portal with Screenshot from one without and from none at all.
TEST_F(PortalTest, FailuresGiveTheirStatusAndReason) {
    const fs::path wrongSize = WriteFixture(Pattern(300, 300), "wrong-size.png");
    const fs::path notPng = sway_.Dir() / "not-a-picture.png";
    std::ofstream(notPng) << "this is no picture\n";
    chmod(notPng.c_str(), 0644);

    auto probe = Probe(env_);
    struct Case {
        std::vector<std::string> standIn;  // empty: no portal on the bus
        CaptureProblem problem;
        const char* because;  // in the detail
        bool available;
    } cases[] = {
        {{"refuse", "1"}, CaptureProblem::Cancelled, "response 1", true},
        {{"refuse", "2"}, CaptureProblem::PortalFailed, "response 2", true},
        // The portal's refusal when the permission store holds a "no": the user is told how to
        // allow it again.
        {{"--permission=no", "refuse", "2"}, CaptureProblem::Denied, "response 2", true},
        {{"uri", "https://example.org/shot.png"}, CaptureProblem::BadPicture, "not a local file", true},
        {{"uri", "file:///nonexistent/shot.png"}, CaptureProblem::BadPicture, "/nonexistent/shot.png", true},
        {{"uri", ""}, CaptureProblem::BadPicture, "no uri", true},
        {{"serve", notPng.string()}, CaptureProblem::BadPicture, "portal-shot", true},
        {{"serve", wrongSize.string()}, CaptureProblem::BadPicture, "does not match the layout", true},
        // Granted, the portal is given 15 s; unknown, it may be asking the user (60 s).
        {{"--permission=yes", "silent"}, CaptureProblem::NoPortalAnswer, "no answer in 15000 ms", true},
        {{"no-screenshot"}, CaptureProblem::NoPortal, "", false},
        {{}, CaptureProblem::NoPortal, "", false},
    };
    for (const auto& c : cases) {
        std::string name = c.standIn.empty() ? "no portal" : "";
        for (const std::string& a : c.standIn) name += a + " ";
        SCOPED_TRACE(name);
        std::unique_ptr<UserProcess> portal;
        if (!c.standIn.empty()) portal = StandIn(c.standIn);
        EXPECT_EQ(Ask(*probe, "available 3000", "available"), c.available ? "available 1" : "available 0");
        const std::string answer = Ask(*probe, "capture", "capture");
        EXPECT_EQ(answer.rfind("capture-failed " + std::to_string(static_cast<int>(c.problem)) + " ", 0), 0u) << answer;
        EXPECT_NE(answer.find(c.because), std::string::npos) << answer;
        if (!c.standIn.empty() && c.standIn.back() == "silent") {
            const auto call = portal->WaitForLine("call ");
            ASSERT_TRUE(call);
            const std::string handle = call->substr(call->find("handle=") + 7, call->find(" sender=") - call->find("handle=") - 7);
            EXPECT_TRUE(portal->WaitForExactLine("closed " + handle)) << "the unanswered request was not withdrawn\n"
                                                                      << portal->Output();
        }
    }
    // Nothing was captured: there is nothing to cover with.
    EXPECT_EQ(Ask(*probe, "cover", "cover").rfind("cover-failed ", 0), 0u);

    // A response 1 while the pictures folder is missing: KDE's portal could not save its picture
    // there; the reason names the folder.
    {
        std::vector<std::string> noPictures = env_;
        noPictures.back() = "XDG_PICTURES_DIR=" + (sway_.Dir() / "no-pictures").string();
        auto portal = StandIn({"refuse", "1"});
        auto other = Probe(noPictures, "probe-no-pictures");
        const std::string answer = Ask(*other, "capture", "capture");
        EXPECT_EQ(answer, "capture-failed " + std::to_string(static_cast<int>(CaptureProblem::NoPicturesFolder)) +
                              " response 1, no folder " + (sway_.Dir() / "no-pictures").string());
    }

    // No session bus at all.
    std::vector<std::string> noBus = sway_.ClientEnv();
    noBus.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (sway_.Dir() / "no-bus").string());
    auto lonely = Probe(noBus, "probe-no-bus");
    EXPECT_EQ(Ask(*lonely, "available 3000", "available"), "available 0");
    const std::string answer = Ask(*lonely, "capture", "capture");
    EXPECT_EQ(answer.rfind("capture-failed " + std::to_string(static_cast<int>(CaptureProblem::NoPortal)) + " ", 0), 0u)
        << answer;
}

}  // namespace
}  // namespace lumivex::e2e::wayland
