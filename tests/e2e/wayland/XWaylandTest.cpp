// The program where X11 cannot see the screen: a Wayland session's XWayland shows no Wayland
// window (a capture of its root is black where they are). On Weston 10 (neither screen copy nor a
// portal) and on sway, each with XWayland and a Wayland window of one colour: forced onto X11, Start
// says why in the error box and shows nothing frozen, the main window staying; on Weston by itself,
// the program takes the Wayland desktop, which says why at Start. The X side is observed through
// the XWayland server, which the test user opens to this process.
// gtest before Xlib (through the harness): Xlib defines None and Bool.
#include <gtest/gtest.h>

#include "SwayHarness.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e::wayland {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kGreen = 0x20A040;

// The test window's colour: the low bits of its red and green carry a pattern.
bool IsGreen(Rgb c) { return std::abs(c.r - 0x20) <= 7 && std::abs(c.g - 0xA0) <= 7 && c.b == 0x40; }
int GreenPixels(const Image& img) { return static_cast<int>(std::count_if(img.pixels.begin(), img.pixels.end(), IsGreen)); }

// XWayland puts its sockets in /tmp/.X11-unix, which neither compositor makes.
void EnsureX11SocketFolder() {
    const fs::path dir = "/tmp/.X11-unix";
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    chmod(dir.c_str(), 01777);
}

void GiveToTestUser(const fs::path& p) {
    const passwd* pw = getpwnam(kTestUser);
    if (!pw || chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot give " + p.string());
}

// Weston 10 with XWayland, as the test user, in a folder of its own. Weston's headless backend
// has no seat at all (nothing can reach its clients, and its XWayland 22 crashes on the first
// XTest event), so it runs on its Wayland backend as a window of a headless sway, whose virtual
// pointer and keyboard (our input client) become Weston's seat; Weston itself still offers neither
// screen copy nor a portal. grim of the outer sway shows Weston's screen. Weston's log names the X
// display it listens on; XWayland itself starts with the first X client.
class Weston {
public:
    static constexpr int kWidth = 1400, kHeight = 900;  // the outer output, pixels = layout units

    Weston() {
        char tmpl[] = "/tmp/lumivex-weston-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        fs::create_directories(dir_ / "run");
        fs::create_directories(dir_ / "home");
        std::ofstream(dir_ / "sway.config") << "output HEADLESS-1 mode " << kWidth << "x" << kHeight
                                            << " position 0 0\ndefault_border none\nfocus_follows_mouse no\n"
                                               "for_window [title=\"^Weston\"] floating enable, move position 0 0\n";
        for (const fs::path& p : {dir_, dir_ / "run", dir_ / "home", dir_ / "sway.config"}) GiveToTestUser(p);
        chmod((dir_ / "run").c_str(), 0700);
        EnsureX11SocketFolder();
        const std::vector<std::string> base = {"HOME=" + (dir_ / "home").string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                                               "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
        std::vector<std::string> swayEnv = base;
        swayEnv.insert(swayEnv.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
        sway_ = std::make_unique<UserProcess>(std::vector<std::string>{"sway", "-c", (dir_ / "sway.config").string()},
                                              swayEnv, dir_ / "sway.log");
        std::string outer;
        const bool swayUp = WaitUntil([&] {
            for (const auto& e : fs::directory_iterator(dir_ / "run")) {
                const std::string n = e.path().filename().string();
                if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) outer = n;
            }
            return !outer.empty();
        });
        if (!swayUp) throw std::runtime_error("the outer sway did not start:\n" + sway_->Output());
        outerEnv_ = base;
        outerEnv_.push_back("WAYLAND_DISPLAY=" + outer);
        // The seat first: Weston takes the keyboard and pointer it finds.
        input_ = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_WL_INPUT}, outerEnv_, dir_ / "input.log");
        if (!input_->WaitForLine("ready")) throw std::runtime_error("no virtual input: " + input_->Output());
        const std::string socket = "lumivex-weston-" + std::to_string(getpid());
        weston_ = std::make_unique<UserProcess>(
            std::vector<std::string>{"weston", "--backend=wayland-backend.so", "--width=1280", "--height=800",
                                     "--use-pixman", "--xwayland", "--socket=" + socket},
            outerEnv_, dir_ / "weston.log");
        const std::regex listening("xserver listening on display (:[0-9]+)");
        std::smatch m;
        const bool up = WaitUntil([&] {
            const std::string log = weston_->Output();
            return std::regex_search(log, m, listening) && fs::exists(dir_ / "run" / socket);
        });
        if (!up) throw std::runtime_error("weston did not start with XWayland:\n" + weston_->Output());
        display_ = m[1].str();
        env_ = base;
        env_.push_back("WAYLAND_DISPLAY=" + socket);
        env_.push_back("DISPLAY=" + display_);
    }
    ~Weston() {
        weston_.reset();
        input_.reset();
        sway_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Weston's clients' environment (its Wayland socket and its XWayland display).
    const std::vector<std::string>& ClientEnv() const { return env_; }
    const std::string& XDisplay() const { return display_; }
    const fs::path& Dir() const { return dir_; }
    std::unique_ptr<UserProcess> Start(const std::vector<std::string>& argv, const std::string& logName) {
        return std::make_unique<UserProcess>(argv, env_, dir_ / (logName + ".log"));
    }
    // The outer screen, Weston's window on it.
    std::optional<Image> Screenshot() {
        const fs::path file = dir_ / ("shot-" + std::to_string(shots_++) + ".png");
        if (!RunAsUser({"grim", file.string()}, outerEnv_)) return std::nullopt;
        return LoadPng(file);
    }
    void Command(const std::string& line) {
        ASSERT_TRUE(input_->WriteLine(line));
        ASSERT_TRUE(input_->WaitForLine("ok", commands_++)) << line << "\n" << input_->Output();
    }
    void ClickAt(int x, int y) {  // the middle of the outer pixel (x, y)
        Command("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " + std::to_string(2 * kWidth) +
                " " + std::to_string(2 * kHeight));
        Command("down 272");
        Command("up 272");
    }

private:
    fs::path dir_;
    std::string display_;
    std::vector<std::string> env_, outerEnv_;
    std::unique_ptr<UserProcess> sway_, input_, weston_;
    size_t commands_ = 0;
    int shots_ = 0;
};

// The XWayland server as this process sees it: the test user lets root in (xhost), which also
// starts the server; then an Xlib connection and a record of what is mapped.
class XWaylandScreen {
public:
    XWaylandScreen(const std::string& display, const std::vector<std::string>& env) {
        if (!RunAsUser({"xhost", "+SI:localuser:root"}, env))
            throw std::runtime_error("xhost on " + display + " failed");
        InstallTolerantErrorHandler();
        dpy_ = XOpenDisplay(display.c_str());
        if (!dpy_) throw std::runtime_error("cannot open " + display);
        maps_ = std::make_unique<MapWatcher>(display);
    }
    ~XWaylandScreen() {
        maps_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }
    ::Display* Dpy() const { return dpy_; }
    MapWatcher& Maps() { return *maps_; }

    // The windows of that class the program ever mapped.
    int MappedOfClass(const char* cls) {
        int n = 0;
        for (::Window w : maps_->Mapped()) {
            if (WindowClass(dpy_, w) == cls) ++n;
            // A reparenting window manager maps its frame: look one level down.
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(dpy_, w, &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count; ++i) n += WindowClass(dpy_, children[i]) == cls;
                if (children) XFree(children);
            }
        }
        return n;
    }
    // The error box: a viewable top-level titled with the application title that is not the main
    // window.
    ::Window ErrorBox() {
        for (::Window w : FindWindows(dpy_, nullptr, text::ApplicationTitle))
            if (WindowClass(dpy_, w) != text::MainClassName && WindowViewable(dpy_, w)) return w;
        return 0;
    }

private:
    ::Display* dpy_ = nullptr;
    std::unique_ptr<MapWatcher> maps_;
};

// Forced onto X11 in the session: the main window on XWayland, Start (a real click, given by
// `press` at that root point) gives the error box with the XWayland reason, the main window never
// goes and no frozen window or overlay is ever mapped; after OK it is usable again, and a second
// Start says the same.
void StartSaysWhyAndFreezesNothing(XWaylandScreen& x, UserProcess& program, const std::function<void(int, int)>& press,
                                   const std::function<void()>& shoot) {
    ::Window main = WaitForWindow(x.Dpy(), text::MainClassName, text::MainCaption);
    ASSERT_NE(main, 0u) << "no main window on XWayland\n" << program.Output();
    const std::string reason = text::CaptureProblemText(CaptureProblem::XWayland);
    EXPECT_TRUE(WaitUntil([&] { return program.Output().find(reason) != std::string::npos; }))
        << "the reason was not said at launch:\n" << program.Output();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        const Geometry g = RootGeometry(x.Dpy(), main);
        press(g.x + layout::BTNstart.Left + layout::BTNstart.Width / 2, g.y + layout::BTNstart.Top + layout::BTNstart.Height / 2);
        ::Window box = 0;
        ASSERT_TRUE(WaitUntil([&] { return (box = x.ErrorBox()) != 0; })) << "no error box\n" << program.Output();
        EXPECT_TRUE(WindowViewable(x.Dpy(), main)) << "the main window went";
        if (round == 1) shoot();
        SendDeleteWindow(x.Dpy(), box);  // as the box's close does: its OK
        ASSERT_TRUE(WaitUntil([&] { return x.ErrorBox() == 0; })) << "the error box did not close";
    }
    EXPECT_TRUE(WindowViewable(x.Dpy(), main));
    EXPECT_EQ(x.MappedOfClass("TDesktopForm"), 0) << "a frozen picture was shown";
    EXPECT_EQ(x.MappedOfClass("TCoordForm"), 0) << "the overlay was shown";
    for (const MapWatcher::Change& c : x.Maps().Changes())
        EXPECT_FALSE(!c.mapped && c.window == main) << "the main window was hidden";
    EXPECT_TRUE(program.Running());
}

std::vector<std::string> ProgramEnv(std::vector<std::string> env, const fs::path& config,
                                    const std::vector<std::string>& extra) {
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

fs::path UserFolder(const fs::path& p) {
    fs::create_directories(p);
    GiveToTestUser(p);
    return p;
}

// The face of the program's windows (Qt's window colour) in a screenshot: the main window is the
// first run of it as wide as the window, its error box adds many more such pixels.
constexpr Rgb kFace{0xEF, 0xEF, 0xEF};
int FacePixels(const Image& img) {
    return static_cast<int>(std::count(img.pixels.begin(), img.pixels.end(), kFace));
}
std::optional<Geometry> MainWindowIn(const Image& img) {
    const int width = layout::MainClientWidth - 4, height = layout::MainClientHeight - 4;
    for (int y = 0; y + height < img.height; ++y)
        for (int x = 0, run = 0; x < img.width; ++x) {
            run = img.At(x, y) == kFace ? run + 1 : 0;
            if (run == width && img.At(x, y + height) == kFace && img.At(x - width + 1, y + height) == kFace)
                return Geometry{x - width + 1, y, width, height};
        }
    return std::nullopt;
}

class WestonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A native Wayland window of one colour, which XWayland cannot see.
        window_ = weston_.Start({LUMIVEX_WL_WINDOW, "20A040", "green"}, "window");
        ASSERT_TRUE(window_->WaitForLine("shown")) << window_->Output();
        x_ = std::make_unique<XWaylandScreen>(weston_.XDisplay(), weston_.ClientEnv());
        config_ = UserFolder(weston_.Dir() / "config");
    }
    std::unique_ptr<UserProcess> StartProgram(const std::vector<std::string>& extra) {
        return std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PROGRAM},
                                             ProgramEnv(weston_.ClientEnv(), config_, extra), weston_.Dir() / "lumivex.log");
    }

    Weston weston_;
    std::unique_ptr<UserProcess> window_;
    std::unique_ptr<XWaylandScreen> x_;
    fs::path config_;
};

// Weston's XWayland gets no XTest input (it has no seat of its own): the click goes through
// Weston's seat, at the main window as the outer screen shows it (inside Weston's frame).
TEST_F(WestonTest, ForcedOntoXWaylandStartSaysWhyAndFreezesNothing) {
    auto program = StartProgram({"LUMIVEX_DESKTOP=x11"});
    std::optional<Geometry> shown;
    auto press = [&](int, int) {
        ASSERT_TRUE(WaitUntil([&] {
            const auto shot = weston_.Screenshot();
            return shot && (shown = MainWindowIn(*shot)).has_value();
        })) << "no main window on Weston's screen";
        weston_.ClickAt(shown->x + layout::BTNstart.Left + layout::BTNstart.Width / 2 - 2,
                        shown->y + layout::BTNstart.Top + layout::BTNstart.Height / 2 - 2);
    };
    StartSaysWhyAndFreezesNothing(*x_, *program, press, [&] {
        const auto screen = weston_.Screenshot();
        ASSERT_TRUE(screen);
        SaveArtifact(*screen, "weston-xwayland-error-box");
        EXPECT_GT(GreenPixels(*screen), 10000) << "the Wayland window is not on screen";
    });
}

// By itself the program takes Weston's Wayland, never a window on the XWayland beside it; it says
// at launch why it cannot capture, and Start (a real click) says it in the error box: the main
// window stays, nothing covers the screen, and after OK a second Start does the same.
TEST_F(WestonTest, ByItselfTheProgramTakesTheWaylandDesktopWhichSaysWhyAtStart) {
    auto program = StartProgram({});
    const std::string reason = text::CaptureProblemText(CaptureProblem::NoScreenCopy);
    EXPECT_TRUE(WaitUntil([&] { return program->Output().find(reason) != std::string::npos; }))
        << "no Wayland reason at launch:\n" << program->Output();
    std::optional<Geometry> main;
    Image before;
    ASSERT_TRUE(WaitUntil([&] {
        auto shot = weston_.Screenshot();
        if (!shot) return false;
        before = *shot;
        return (main = MainWindowIn(before)).has_value();
    })) << "no main window on Weston's screen";
    const int green = GreenPixels(before);
    ASSERT_GT(green, 10000) << "the Wayland window is not on screen";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("start " + std::to_string(round));
        weston_.ClickAt(main->x + layout::BTNstart.Left + layout::BTNstart.Width / 2 - 2,
                        main->y + layout::BTNstart.Top + layout::BTNstart.Height / 2 - 2);
        Image box;
        ASSERT_TRUE(WaitUntil([&] {
            auto shot = weston_.Screenshot();
            if (shot) box = *shot;
            return shot && FacePixels(*shot) > FacePixels(before) + 10000;
        })) << "no error box\n" << program->Output();
        if (round == 1) SaveArtifact(box, "weston-wayland-error-box");
        EXPECT_TRUE(MainWindowIn(box).has_value()) << "the main window went";
        EXPECT_GT(GreenPixels(box), green / 2) << "something covered the screen";
        weston_.Command("key 28");  // Enter: the box's OK
        ASSERT_TRUE(WaitUntil([&] {
            auto shot = weston_.Screenshot();
            return shot && FacePixels(*shot) < FacePixels(before) + 2000;
        })) << "the error box did not close";
    }
    EXPECT_TRUE(program->Running()) << program->Output();
    EXPECT_EQ(x_->MappedOfClass(text::MainClassName), 0) << "the main window opened on XWayland";
}

// sway with XWayland (started as X clients come): the same refusal where sway could capture the
// screen through its own protocols. grim shows both the Wayland window and the box.
class SwayXWaylandTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureX11SocketFolder();
        // sway's children get its XWayland display.
        const fs::path file = sway_.Dir() / "display";
        ASSERT_TRUE(sway_.Msg("exec printf %s \"$DISPLAY\" > " + file.string()));
        ASSERT_TRUE(WaitUntil([&] {
            std::ifstream in(file);
            std::getline(in, display_);
            return !display_.empty();
        })) << "sway has no XWayland display";
        env_ = sway_.ClientEnv();
        env_.push_back("DISPLAY=" + display_);
        std::string why;
        ASSERT_TRUE(sway_.Msg("focus output HEADLESS-1"));
        window_ = sway_.ShowWindow(LUMIVEX_WL_WINDOW, "HEADLESS-1", kGreen, "green",
                                   [](const Image& shot) { return IsGreen(shot.At(shot.width / 2, shot.height / 2)); }, why);
        ASSERT_EQ(why, "");
        x_ = std::make_unique<XWaylandScreen>(display_, env_);
        config_ = UserFolder(sway_.Dir() / "config");
    }

    Sway sway_;
    std::string display_;
    std::vector<std::string> env_;
    std::unique_ptr<UserProcess> window_;
    std::unique_ptr<XWaylandScreen> x_;
    fs::path config_;
};

TEST_F(SwayXWaylandTest, ForcedOntoXWaylandStartSaysWhyAndFreezesNothing) {
    auto program = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PROGRAM},
                                                 ProgramEnv(env_, config_, {"LUMIVEX_DESKTOP=x11"}), sway_.Dir() / "lumivex.log");
    Input input(x_->Dpy());
    StartSaysWhyAndFreezesNothing(*x_, *program, [&](int x, int y) { input.Click(x, y); }, [&] {
        const auto shot = sway_.Screenshot("HEADLESS-1");
        ASSERT_TRUE(shot);
        SaveArtifact(*shot, "sway-xwayland-error-box");
        EXPECT_GT(GreenPixels(*shot), 10000) << "the Wayland window is not on screen";
    });
}

}  // namespace
}  // namespace lumivex::e2e::wayland
