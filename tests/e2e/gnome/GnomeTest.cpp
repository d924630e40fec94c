// The program on a real headless GNOME Shell 43 with its own desktop portal (xdg-desktop-portal and
// xdg-desktop-portal-gnome, started by the session's bus), two virtual monitors (1280x800 and
// 2560x1600), driven through mutter's remote-desktop input and observed through the shell (unsafe
// mode, turned on by a test extension): its window list, its screenshots, its dialogs. One session
// for the whole suite (it takes about a minute to come up); the cases run in order, as a user's
// sessions would: first Start (the portal asks), second Start (it does not), a stored refusal, then
// a scale-2 monitor in both layout modes.
// Qt before gtest before Xlib (through the harness): Xlib's macros would break both.
#include <QImage>

#include <gtest/gtest.h>

#include "../wayland/SwayHarness.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e::gnome {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumivex::e2e::wayland::kTestUser;
using lumivex::e2e::wayland::RunAsUser;
using lumivex::e2e::wayland::UserProcess;

constexpr unsigned kButtonLeft = 272;
constexpr unsigned kKeyEsc = 1, kKeyEnter = 28;
constexpr auto kSessionTimeout = 180s;

void GiveToUser(const fs::path& root) {
    const passwd* pw = getpwnam(kTestUser);
    if (!pw) throw std::runtime_error("no test user");
    if (chown(root.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
}

struct Window {
    std::string title;
    int monitor = -1;
    int x = 0, y = 0, width = 0, height = 0;
    bool fullscreen = false;
    // Mapped: mutter makes a window's actor when it manages the toplevel, before its first
    // picture, and the actor already carries the title and the full-screen state.
    bool shown = false;
};

struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;  // layout
    double scale = 1;
};

// A GNOME Shell session of the test user's own: its folder (home, runtime folder, portal files),
// its buses, the shell, pipewire and wireplumber, all in one process group ended with it.
class GnomeSession {
public:
    GnomeSession() {
        char tmpl[] = "/tmp/lumivex-gnome-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        const passwd* pw = getpwnam(kTestUser);
        if (!pw) throw std::runtime_error(std::string("no user ") + kTestUser + " (scripts/setup creates it)");
        fs::create_directories(Home());
        fs::create_directories(dir_ / "run");
        // Only GNOME's portal files: the portal picks its backend from these.
        fs::create_directories(dir_ / "portals");
        for (const char* f : {"gnome.portal", "gnome-shell.portal"})
            fs::copy_file(fs::path("/usr/share/xdg-desktop-portal/portals") / f, dir_ / "portals" / f);
        const fs::path ext = Home() / ".local/share/gnome-shell/extensions/lumivex-test@lumivex";
        fs::create_directories(ext);
        std::ofstream(ext / "metadata.json") << R"({"uuid": "lumivex-test@lumivex", "name": "Lumivex test", )"
                                                R"("description": "Unsafe mode for the tests", "shell-version": ["43"]})";
        std::ofstream(ext / "extension.js") << "function init() {}\n"
                                               "function enable() { global.context.unsafe_mode = true; }\n"
                                               "function disable() { global.context.unsafe_mode = false; }\n";
        std::ofstream(dir_ / "system.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << (dir_ / "system_bus").string()
            << "</listen><auth>EXTERNAL</auth>\n"
               "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        GiveToUser(dir_);
        chmod((dir_ / "run").c_str(), 0700);

        display_ = "lumivex-gnome-" + std::to_string(getpid());
        env_ = {"HOME=" + Home().string(),
                "PATH=/usr/local/bin:/usr/bin:/bin",
                "LANG=C.UTF-8",
                "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                "XDG_CONFIG_HOME=" + (Home() / ".config").string(),
                "XDG_DATA_HOME=" + (Home() / ".local/share").string(),
                "XDG_CURRENT_DESKTOP=GNOME",
                "XDG_SESSION_TYPE=wayland",
                "XDG_DESKTOP_PORTAL_DIR=" + (dir_ / "portals").string(),
                "GSETTINGS_BACKEND=keyfile",
                "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "system_bus").string(),
                "WAYLAND_DISPLAY=" + display_};
        session_ = std::make_unique<UserProcess>(
            std::vector<std::string>{"dbus-run-session", "--", LUMIVEX_GNOME_SESSION, dir_.string(), display_}, env_,
            dir_ / "session.log");
        const auto bus = session_->WaitForLine("bus ", 0, kSessionTimeout);
        if (!bus) throw std::runtime_error("no session bus: " + session_->Output());
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->substr(4));
        if (!session_->WaitForLine("ready", 0, kSessionTimeout))
            throw std::runtime_error("GNOME Shell did not come up: " + session_->Output());
    }
    ~GnomeSession() {
        session_.reset();  // ends its process group: the shell, the buses, the portal
        // The document portal's file system outlives it.
        umount2((dir_ / "run" / "doc").c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!getenv("LUMIVEX_KEEP_GNOME")) fs::remove_all(dir_, ignored);
    }

    const std::vector<std::string>& Env() const { return env_; }
    fs::path Dir() const { return dir_; }
    fs::path Home() const { return dir_ / "home"; }

    std::optional<std::string> Call(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"gdbus", "call", "--session"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunAsUser(argv, env_);
    }
    // The value of a JavaScript expression in the shell, as the string it makes.
    std::string Eval(const std::string& js) {
        const auto out = Call({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
                               "org.gnome.Shell.Eval", js});
        if (!out || out->rfind("(true, '", 0) != 0) return "error: " + out.value_or("no answer");
        std::string v = out->substr(8, out->rfind('\'') - 8);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    std::vector<Window> Windows() {
        const std::vector<std::string> lines = Records(Eval(
            "global.get_window_actors().map(a => { const w = a.meta_window; const r = w.get_frame_rect();"
            " return [w.get_monitor(), r.x, r.y, r.width, r.height, w.is_fullscreen() ? 1 : 0, a.visible ? 1 : 0,"
            " w.get_title()].join(' '); })"
            ".join(';;')"));
        std::vector<Window> out;
        for (const std::string& line : lines) {
            Window w;
            int fs = 0, shown = 0, used = 0;
            if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %n", &w.monitor, &w.x, &w.y, &w.width, &w.height, &fs,
                            &shown, &used) >= 7) {
                w.fullscreen = fs != 0;
                w.shown = shown != 0;
                w.title = line.substr(static_cast<size_t>(used));
                out.push_back(w);
            }
        }
        return out;
    }
    int Count(const std::string& title) {
        int n = 0;
        for (const Window& w : Windows()) n += w.title == title;
        return n;
    }
    // Windows on screen: the program's covers wait configured, unmapped, while the portal works.
    int Shown(const std::string& title) {
        int n = 0;
        for (const Window& w : Windows()) n += w.title == title && w.shown;
        return n;
    }
    std::vector<Monitor> Monitors() {
        const std::vector<std::string> lines = Records(Eval(
            "[...Array(global.display.get_n_monitors()).keys()].map(i => { const g = global.display.get_monitor_geometry(i);"
            " return [g.x, g.y, g.width, g.height, global.display.get_monitor_scale(i)].join(' '); }).join(';;')"));
        std::vector<Monitor> out;
        for (const std::string& line : lines) {
            Monitor m;
            if (std::sscanf(line.c_str(), "%d %d %d %d %lf", &m.x, &m.y, &m.width, &m.height, &m.scale) == 5) out.push_back(m);
        }
        return out;
    }
    // Whether the portal's question is up, and answering it as a user would, by its button.
    bool AccessDialogShown() { return Eval(FindDialog("d ? 'shown' : 'none'")) == "shown"; }
    bool Answer(const std::string& button) {
        return Eval(FindDialog("(() => { if (!d) return 'none'; let b = null; const walk = a => { for (const c of a.get_children()) {"
                               " if (c instanceof imports.gi.St.Button && c.label === '" + button + "') b = c; else walk(c); } };"
                               " walk(d); if (!b) return 'no button'; b.emit('clicked', 1); return 'answered'; })()")) == "answered";
    }
    // The whole stage, as the shell's own screenshot gives it.
    QImage Screenshot(const std::string& name) {
        const fs::path p = dir_ / "run" / (name + ".png");
        const auto out = Call({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell/Screenshot", "--method",
                               "org.gnome.Shell.Screenshot.Screenshot", "false", "false", p.string()});
        if (!out) return {};
        QImage img(QString::fromStdString(p.string()));
        const fs::path artifacts = ArtifactDir();
        std::error_code ignored;
        fs::create_directories(artifacts, ignored);
        fs::copy_file(p, artifacts / ("GnomeTest_" + name + ".png"), fs::copy_options::overwrite_existing, ignored);
        fs::remove(p, ignored);
        return img.convertToFormat(QImage::Format_RGB32);
    }
    // The permission store's entry for programs outside a sandbox: "yes", "no", or "" when unset.
    std::string Permission() {
        const auto out = Call({"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                               "/org/freedesktop/impl/portal/PermissionStore", "--method",
                               "org.freedesktop.impl.portal.PermissionStore.Lookup", "screenshot", "screenshot"});
        if (!out) return "";
        if (out->find("['yes']") != std::string::npos) return "yes";
        if (out->find("['no']") != std::string::npos) return "no";
        return "";
    }
    bool SetPermission(const std::string& value) {
        return Call({"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                     "/org/freedesktop/impl/portal/PermissionStore", "--method",
                     "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true", "screenshot", "",
                     "['" + value + "']"})
            .has_value();
    }
    // Meta-1 (2560x1600) at `scale` at the origin and primary, Meta-0 (1280x800) right of it, in
    // the given layout mode (1 logical, 2 physical).
    bool Configure(double scale, int layoutMode) {
        const auto state = Call({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
                                 "--method", "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
        if (!state) return false;
        const unsigned serial = static_cast<unsigned>(std::stoul(state->substr(state->find("uint32 ") + 7)));
        const int secondX = layoutMode == 2 ? 2560 : static_cast<int>(std::lround(2560 / scale));
        char config[512];
        std::snprintf(config, sizeof config,
                      "[(0, 0, %.1f, 0, true, [('Meta-1', '2560x1600@60.000', @a{sv} {})]), "
                      "(%d, 0, 1.0, 0, false, [('Meta-0', '1280x800@60.000', @a{sv} {})])]",
                      scale, secondX);
        return Call({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
                     "--method", "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", std::to_string(serial), "1", config,
                     "{'layout-mode': <uint32 " + std::to_string(layoutMode) + ">}"})
            .has_value();
    }

private:
    static std::vector<std::string> Records(const std::string& joined) {
        std::vector<std::string> out;
        for (size_t at = 0; at <= joined.size();) {
            const size_t end = std::min(joined.find(";;", at), joined.size());
            if (end > at) out.push_back(joined.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
    static std::string FindDialog(const std::string& then) {
        return "(() => { let d = null; const walk = a => { for (const c of a.get_children()) {"
               " if (c.constructor.name === 'AccessDialog') d = c; else walk(c); } }; walk(Main.uiGroup); return " +
               then + "; })()";
    }

    fs::path dir_;
    std::string display_;
    std::vector<std::string> env_;
    std::unique_ptr<UserProcess> session_;
};

// The bounding box of the pixels of exactly one colour within `area`; width 0 when there is none.
QRect BoundsOf(const QImage& img, QRgb colour, const QRect& area) {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    const QRect a = area.intersected(img.rect());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = a.left(); x <= a.right(); ++x)
            if ((row[x] & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(left, top, right - left + 1, bottom - top + 1);
}

class GnomeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            session_ = new GnomeSession;
        } catch (const std::exception& e) {
            why_ = e.what();
            return;
        }
        // Both monitors at scale 1 in physical layout mode to begin with (mutter may pick 2 for
        // the larger one by itself).
        if (!session_->Configure(1.0, 2)) why_ = "cannot configure the monitors";
        else StartInput();
    }
    // Mutter ends the remote-desktop session when the monitors change: a new one after each change.
    static void StartInput() {
        delete input_;
        input_ = new UserProcess({LUMIVEX_MUTTER_INPUT, "Meta-0", "Meta-1"}, session_->Env(),
                                 session_->Dir() / ("input-" + std::to_string(inputs_++) + ".log"));
        if (!input_->WaitForLine("ready", 0, 60s)) why_ = "no input: " + input_->Output();
        streamInPixels_ = -1;
    }
    static void TearDownTestSuite() {
        delete input_;
        input_ = nullptr;
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(why_.empty()) << why_; }
    void TearDown() override {
        program_.reset();
        // No Start leaves a picture behind.
        EXPECT_FALSE(fs::exists(session_->Home() / "Pictures") && !fs::is_empty(session_->Home() / "Pictures"))
            << "a screenshot was left in ~/Pictures";
    }

    void Command(const std::string& line) {
        const size_t before = input_->CountLines("ok") + input_->CountLines("error");
        ASSERT_TRUE(input_->WriteLine(line));
        ASSERT_TRUE(WaitUntil([&] { return input_->CountLines("ok") + input_->CountLines("error") > before; }));
        ASSERT_EQ(input_->CountLines("error"), 0u) << input_->Output();
    }
    // The pointer to the layout point (x, y): the monitor's stream takes its own pixels.
    void MoveTo(int x, int y) {
        const auto monitors = session_->Monitors();
        for (size_t i = 0; i < monitors.size(); ++i) {
            const Monitor& m = monitors[i];
            if (x < m.x || y < m.y || x >= m.x + m.width || y >= m.y + m.height) continue;
            const double perUnit = PixelsPerUnit(m);
            const std::string connector = m.width * perUnit > 2000 ? "Meta-1" : "Meta-0";
            // A stream's coordinates are the monitor's pixels in physical layout mode; found out
            // once per configuration by where the shell then sees the pointer.
            auto send = [&](double unit) {
                Command("move " + connector + " " + std::to_string((x - m.x + 0.5) * unit) + " " +
                        std::to_string((y - m.y + 0.5) * unit));
            };
            if (streamInPixels_ != 0) send(perUnit);
            if (streamInPixels_ == -1) {
                streamInPixels_ = session_->Eval("global.get_pointer().slice(0, 2).join(' ')") ==
                                  std::to_string(x) + " " + std::to_string(y);
                if (!streamInPixels_) send(1);
            } else if (streamInPixels_ == 0) {
                send(1);
            }
            return;
        }
        FAIL() << "no monitor at " << x << "," << y;
    }
    // Physical pixels per layout unit: 1 in physical layout mode, the scale in logical mode.
    static double PixelsPerUnit(const Monitor& m) {
        const int pixelWidth = m.width * m.scale > 2000 || m.width > 2000 ? 2560 : 1280;
        return double(pixelWidth) / m.width;
    }
    void Click() {
        Command("down " + std::to_string(kButtonLeft));
        Command("up " + std::to_string(kButtonLeft));
    }

    void Launch() {
        std::vector<std::string> env = session_->Env();
        // Qt draws no title bar of its own, so the window's frame is its client area.
        env.push_back("QT_WAYLAND_DISABLE_WINDOWDECORATION=1");
        program_ = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_PROGRAM}, env,
                                                 session_->Dir() / ("lumivex-" + std::to_string(launches_++) + ".log"));
        ASSERT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1; }, 30s)) << program_->Output();
    }
    void ClickStart() {
        Window main;
        // Placed only when mapped: before that its frame is not where the button will be.
        ASSERT_TRUE(WaitUntil([&] {
            for (const Window& w : session_->Windows())
                if (w.title == text::MainCaption) main = w;
            return main.width > 0 && main.shown;
        }));
        // The frame is the window at the monitor's layout units per surface unit.
        const double k = double(main.width) / layout::MainClientWidth;
        const int x = main.x + static_cast<int>((layout::BTNstart.Left + layout::BTNstart.Width / 2) * k);
        const int y = main.y + static_cast<int>((layout::BTNstart.Top + layout::BTNstart.Height / 2) * k);
        // A window just mapped may not take a click yet: the click again until the main window
        // goes (or the program says something).
        for (int attempt = 0; attempt < 5; ++attempt) {
            MoveTo(x, y);
            Click();
            if (WaitUntil([&] { return session_->Count(text::MainCaption) != 1 || !program_->Output().empty(); }, 3s))
                return;
        }
        FAIL() << "the start button took no click";
    }
    bool CoverHasKeyboard() {
        return session_->Eval("global.display.focus_window ? global.display.focus_window.get_title() : ''") ==
               "Lumivex cover";
    }
    bool Covered() {
        int n = 0;
        for (const Window& w : session_->Windows()) n += w.title == "Lumivex cover" && w.fullscreen && w.shown;
        return n == 2;
    }
    // Esc as a user would press it once the frozen picture is on screen: nothing clicks or moves
    // the pointer first, and the keyboard is not waited for, so a cover that did not take it as it
    // mapped fails here.
    void Esc() {
        const bool keyboard = CoverHasKeyboard();
        const std::string focus = session_->Eval(
            "global.get_window_actors().map(a => a.meta_window.get_title() + ':' + a.meta_window.has_focus()).join(',')");
        EXPECT_TRUE(keyboard) << "the cover did not get the keyboard; windows: " << focus;
        Command("key " + std::to_string(kKeyEsc));
        EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1 && session_->Count("Lumivex cover") == 0; }))
            << "the main window did not come back; focus before Esc: " << focus << "\n" << program_->Output();
    }

    static GnomeSession* session_;
    static UserProcess* input_;
    static std::string why_;
    static int launches_, inputs_, streamInPixels_;
    std::unique_ptr<UserProcess> program_;
};

GnomeSession* GnomeTest::session_ = nullptr;
UserProcess* GnomeTest::input_ = nullptr;
std::string GnomeTest::why_;
int GnomeTest::launches_ = 0;
int GnomeTest::inputs_ = 0;
int GnomeTest::streamInPixels_ = -1;

// The first Start: the portal asks (the shell's dialog); nothing covers the screen while it does;
// the test reads for 10 s before answering Allow, and the same Start then freezes every monitor.
TEST_F(GnomeTest, FirstStartWaitsForTheUsersAnswerThenFreezesEveryMonitor) {
    ASSERT_EQ(session_->Permission(), "") << "the permission is already set";
    Launch();
    ClickStart();
    ASSERT_TRUE(WaitUntil([&] { return session_->AccessDialogShown(); })) << program_->Output();
    session_->Screenshot("first_start_dialog");
    const auto asked = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - asked < 10s) {
        ASSERT_EQ(session_->Shown("Lumivex cover"), 0) << "something covers the screen while the question is up";
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(session_->AccessDialogShown()) << "the question went away by itself";
    ASSERT_TRUE(session_->Answer("Allow"));
    ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
    EXPECT_EQ(session_->Count(text::MainCaption), 0) << "an error box (or the main window) is up";
    EXPECT_EQ(session_->Permission(), "yes");
    Esc();
    EXPECT_TRUE(program_->Running());
}

// Allowed once, never asked again.
TEST_F(GnomeTest, ASecondStartAsksNothing) {
    Launch();
    ClickStart();
    bool asked = false;
    ASSERT_TRUE(WaitUntil([&] {
        asked = asked || session_->AccessDialogShown();
        return Covered();
    }, 30s)) << program_->Output();
    EXPECT_FALSE(asked);
    Esc();
}

// A stored refusal: the portal says no at once; the error box comes (the main window back behind
// it) and says how to allow it again.
TEST_F(GnomeTest, ARefusalSaysHowToAllowItAgain) {
    ASSERT_TRUE(session_->SetPermission("no"));
    Launch();
    ClickStart();
    // The box's reason is also written to the error stream, which the test can read.
    ASSERT_TRUE(WaitUntil([&] {
        return program_->Output().find(text::CaptureProblemText(CaptureProblem::Denied)) != std::string::npos;
    }, 30s)) << program_->Output();
    // The main window and the box (both titled "Lumivex").
    EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 2; })) << program_->Output();
    session_->Screenshot("refused_box");
    EXPECT_EQ(session_->Shown("Lumivex cover"), 0);
    Command("key " + std::to_string(kKeyEnter));
    EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1; })) << "the box did not close";
    EXPECT_TRUE(program_->Running());
    ASSERT_TRUE(session_->SetPermission("yes"));
}

// A scale-2 monitor beside a scale-1 one, in physical and in logical layout mode: on each monitor
// the overlay is just below-right of the pointer, and a drag leaves the band where it went.
TEST_F(GnomeTest, ScaleTwoInBothLayoutModes) {
    ASSERT_TRUE(session_->SetPermission("yes"));
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode == 2 ? "physical layout" : "logical layout");
        ASSERT_TRUE(session_->Configure(2.0, mode));
        ASSERT_TRUE(WaitUntil([&] {
            const auto m = session_->Monitors();
            return m.size() == 2 && (m[0].scale == 2 || m[1].scale == 2);
        }));
        StartInput();
        ASSERT_TRUE(why_.empty()) << why_;
        Launch();
        ClickStart();
        ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
        const auto monitors = session_->Monitors();
        for (const Monitor& m : monitors) {
            const double perUnit = PixelsPerUnit(m);
            SCOPED_TRACE("monitor at " + std::to_string(m.x) + "," + std::to_string(m.y) + " scale " + std::to_string(m.scale));
            // A point a fifth into the monitor, and a drag from there.
            const int ux = m.x + m.width / 5, uy = m.y + m.height / 5;
            const int dx = ux + m.width / 5, dy = uy + m.height / 5;
            const std::string name = std::string(mode == 2 ? "physical" : "logical") + "_scale" +
                                     std::to_string(static_cast<int>(m.scale));
            int layoutWidth = 0;
            for (const Monitor& o : monitors) layoutWidth = std::max(layoutWidth, o.x + o.width);
            // The stage's screenshot holds the layout at k pixels per unit; this monitor's part.
            double k = 1;
            QImage shot;
            QRect overlay;
            auto overlayBeyond = [&](const std::string& shotName, int x) {
                return WaitUntil([&] {
                    shot = session_->Screenshot(shotName);
                    if (shot.isNull()) return false;
                    k = double(shot.width()) / layoutWidth;
                    const QRect mon(static_cast<int>(std::lround(m.x * k)), static_cast<int>(std::lround(m.y * k)),
                                    static_cast<int>(std::lround(m.width * k)), static_cast<int>(std::lround(m.height * k)));
                    overlay = BoundsOf(shot, layout::PposColour, mon);
                    return overlay.width() > 0 && overlay.left() > std::lround(x * k);
                }, 30s);
            };
            MoveTo(ux, uy);
            ASSERT_TRUE(overlayBeyond(name + "_pointer", ux)) << program_->Output();
            const QImage before = shot;
            Command("down " + std::to_string(kButtonLeft));
            MoveTo(dx, dy);
            ASSERT_TRUE(overlayBeyond(name + "_dragging", dx)) << program_->Output();
            Command("up " + std::to_string(kButtonLeft));
            // The display offset (10, 10 at 96 dpi) at this monitor's scale, from the pointer's pixel.
            const double offset = layout::Scale(10, static_cast<int>(std::lround(96 * m.scale)));
            const double pixelsPerShotPixel = perUnit / k;
            const double wantX = (dx - m.x) * perUnit + offset, wantY = (dy - m.y) * perUnit + offset;
            const double gotX = (overlay.left() - m.x * k) * pixelsPerShotPixel;
            const double gotY = (overlay.top() - m.y * k) * pixelsPerShotPixel;
            EXPECT_NEAR(gotX, wantX, 2 * perUnit) << "overlay at " << overlay.left() << "," << overlay.top() << " of the shot";
            EXPECT_NEAR(gotY, wantY, 2 * perUnit);
            // The band: its top edge runs along the pixel row the drag started on, between the two points.
            const double pointerRow = std::floor((uy - m.y + 0.5) * perUnit);
            const int row = static_cast<int>(std::lround(m.y * k + pointerRow / pixelsPerShotPixel));
            int inverted = 0, checked = 0;
            for (int x = static_cast<int>(std::lround((ux + 4) * k)); x < std::lround((dx - 4) * k); ++x, ++checked)
                inverted += before.pixel(x, row) != shot.pixel(x, row);
            EXPECT_GT(inverted, checked / 3) << "no band along the drag's top edge, row " << row;
            // Nor anywhere else: a row above it is as it was.
            int moved = 0;
            for (int x = static_cast<int>(std::lround((ux + 4) * k)); x < std::lround((dx - 4) * k); ++x)
                moved += before.pixel(x, row - static_cast<int>(std::lround(4 * k))) !=
                         shot.pixel(x, row - static_cast<int>(std::lround(4 * k)));
            EXPECT_EQ(moved, 0);
        }
        Esc();
        program_.reset();
        ASSERT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 0; }));
    }
}

}  // namespace
}  // namespace lumivex::e2e::gnome
