// The program on a real headless GNOME Shell 43 with its own desktop portal (xdg-desktop-portal and
// xdg-desktop-portal-gnome, started by the session's bus), two virtual monitors (1280x800 and
// 2560x1600), driven through mutter's remote-desktop input and observed through the shell (unsafe
// mode, turned on by a test extension): its window list, its screenshots, its dialogs. One session
// for the whole suite (it takes about a minute to come up); the cases run in order, as a user's
// sessions would: first Start (the portal asks), second Start (it does not), a copy to the
// clipboard, a cover closed by the shell, Esc while the portal answers, a stored refusal, then
// a scale-2 monitor in both layout modes, then one monitor at fractional scales.
// Qt before gtest before Xlib (through the harness): Xlib's macros would break both.
#include <QImage>

#include <gtest/gtest.h>

#include "GnomeSession.h"
#include "QtImage.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pwd.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e::gnome {
namespace {

constexpr unsigned kButtonLeft = 272;
constexpr unsigned kKeyEsc = 1, kKeyEnter = 28;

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

    void Launch(const std::vector<std::string>& args = {}) {
        std::vector<std::string> env = session_->Env();
        // Qt draws no title bar of its own, so the window's frame is its client area.
        env.push_back("QT_WAYLAND_DISABLE_WINDOWDECORATION=1");
        // LUMIVEX_DEBUG_WAYLAND=client: the program's Wayland requests and events in its log file
        // (kept with LUMIVEX_KEEP_GNOME).
        if (const char* d = getenv("LUMIVEX_DEBUG_WAYLAND")) env.push_back(std::string("WAYLAND_DEBUG=") + d);
        std::vector<std::string> argv{LUMIVEX_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        program_ = std::make_unique<UserProcess>(argv, env,
                                                 session_->Dir() / ("lumivex-" + std::to_string(launches_++) + ".log"));
        if (!args.empty()) return;  // --start: the main window shows only for a moment
        ASSERT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1; }, 30s)) << program_->Output();
    }
    // Runs the program with args to its end: "exit N".
    std::string RunProgram(const std::vector<std::string>& args) {
        std::string command = "\"$0\"";
        for (const std::string& a : args) command += " " + a;
        UserProcess p({"/bin/sh", "-c", command + "; echo \"exit $?\"", LUMIVEX_PROGRAM}, session_->Env(),
                      session_->Dir() / ("run-" + std::to_string(runs_++) + ".log"));
        const auto line = p.WaitForLine("exit ", 0, 30s);
        return line ? *line : "(no exit) " + p.Output();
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
    std::string FocusTitle() {
        return session_->Eval("global.display.focus_window ? global.display.focus_window.get_title() : ''");
    }
    bool CoverHasKeyboard() {
        return session_->Eval("global.display.focus_window ? global.display.focus_window.get_title() : ''") ==
               text::CoverCaption;
    }
    bool Covered() {
        int n = 0;
        for (const Window& w : session_->Windows()) n += w.title == text::CoverCaption && w.fullscreen && w.shown;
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
        EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1 && session_->Count(text::CoverCaption) == 0; }))
            << "the main window did not come back; focus before Esc: " << focus << "\n" << program_->Output();
    }

    // On monitor m while tracking: the overlay just below-right of the pointer (the display offset
    // at round(96 x scale) dpi), and a drag leaves the band where it went and nowhere else.
    void CheckOverlayAndBand(const Monitor& m, const std::vector<Monitor>& monitors, const std::string& name) {
        const double perUnit = PixelsPerUnit(m);
        // A point a fifth into the monitor, and a drag from there.
        const int ux = m.x + m.width / 5, uy = m.y + m.height / 5;
        const int dx = ux + m.width / 5, dy = uy + m.height / 5;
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
                const QRect part = mon.intersected(shot.rect());
                const Geometry g = BoundsOf(ImageOf(shot.copy(part)), Rgb::From(layout::PposColour));
                overlay = g.width > 0 ? QRect(part.x() + g.x, part.y() + g.y, g.width, g.height) : QRect();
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
        // Where the shot holds the monitor at its own pixels, a dot is the picture's pixel inverted,
        // exactly: a band layer placed between two pixels is resampled and its dots blend.
        if (std::abs(pixelsPerShotPixel - 1) < 1e-3) {
            int blended = 0;
            for (int x = static_cast<int>(std::lround((ux + 4) * k)); x < std::lround((dx - 4) * k); ++x)
                blended += before.pixel(x, row) != shot.pixel(x, row) &&
                           ((before.pixel(x, row) ^ shot.pixel(x, row)) & 0xFFFFFFu) != 0xFFFFFFu;
            EXPECT_EQ(blended, 0) << "band dots on row " << row << " that are not the picture inverted";
        }
        // Nor anywhere else: a row above it is as it was.
        int moved = 0;
        for (int x = static_cast<int>(std::lround((ux + 4) * k)); x < std::lround((dx - 4) * k); ++x)
            moved += before.pixel(x, row - static_cast<int>(std::lround(4 * k))) !=
                     shot.pixel(x, row - static_cast<int>(std::lround(4 * k)));
        EXPECT_EQ(moved, 0);
    }

    static GnomeSession* session_;
    static UserProcess* input_;
    static std::string why_;
    static int launches_, inputs_, streamInPixels_, runs_;
    std::unique_ptr<UserProcess> program_;
};

GnomeSession* GnomeTest::session_ = nullptr;
UserProcess* GnomeTest::input_ = nullptr;
std::string GnomeTest::why_;
int GnomeTest::launches_ = 0;
int GnomeTest::inputs_ = 0;
int GnomeTest::streamInPixels_ = -1;
int GnomeTest::runs_ = 0;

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
        ASSERT_EQ(session_->Shown(text::CoverCaption), 0) << "something covers the screen while the question is up";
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

// Ctrl+C while tracking puts the overlay's text on the clipboard, as the shell then reads it. The
// cover has the keyboard on a connection of the program's own, not Qt's, and mutter takes a
// selection only from the client with the keyboard: the text is offered from the cover's.
TEST_F(GnomeTest, CtrlCWhileTrackingPutsThePositionOnTheClipboard) {
    constexpr unsigned kKeyCtrl = 29, kKeyC = 46;
    ASSERT_TRUE(session_->SetPermission("yes"));
    Launch();
    ClickStart();
    ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
    // Both monitors at scale 1 in physical layout mode: the layout point is the screen point.
    MoveTo(300, 200);
    auto clipboard = [&] {
        session_->Eval("global._lxclip = null; imports.gi.St.Clipboard.get_default().get_text("
                       "imports.gi.St.ClipboardType.CLIPBOARD, (c, t) => { global._lxclip = t === null ? '(none)' : t; })");
        std::string text;
        WaitUntil([&] { return !(text = session_->Eval("global._lxclip === null ? '' : global._lxclip")).empty(); }, 5s);
        return text;
    };
    // A copy made before the program took the move in holds the position before it: copied again.
    std::string got;
    for (int attempt = 0; attempt < 10 && got != "300, 200"; ++attempt) {
        Command("keydown " + std::to_string(kKeyCtrl));
        Command("key " + std::to_string(kKeyC));
        Command("keyup " + std::to_string(kKeyCtrl));
        got = clipboard();
    }
    EXPECT_EQ(got, "300, 200") << program_->Output();
    Esc();
}

// lumivex --start with a copy running: it starts as from its button (both monitors covered, the
// overlay and the band follow, Esc brings the main window back) and the command ends with 0; while
// tracking it is refused with 255. What is not the request on the hand-over socket is dropped; a
// plain second start still ends with 255.
TEST_F(GnomeTest, StartOptionHandsTheStartToTheRunningCopy) {
    ASSERT_TRUE(session_->SetPermission("yes"));
    Launch();
    const std::string socket = (session_->Dir() / "run").string() + "/" + text::InstanceMutexName + ".sock";
    for (const char* hex : {"0173746172742d", "ff00", "017374"}) {  // "\1start-", bytes, "\1st"
        const auto raw = RunAsUser({LUMIVEX_ACTIVATION_PROBE, "raw", socket, hex}, session_->Env());
        ASSERT_EQ(raw.value_or("(failed)"), "written\n") << hex;
    }
    EXPECT_EQ(RunProgram({"--start"}), "exit 0");
    ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
    EXPECT_EQ(session_->Count(text::MainCaption), 0);
    EXPECT_EQ(RunProgram({"--start"}), "exit 255") << "a start while tracking";
    const std::vector<Monitor> monitors = session_->Monitors();
    CheckOverlayAndBand(monitors[0], monitors, "start_option");
    if (HasFatalFailure()) return;
    Esc();
    EXPECT_EQ(RunProgram({}), "exit 255");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(session_->Count(text::CoverCaption), 0) << "a plain second start or a stray message started tracking";
    EXPECT_EQ(session_->Count(text::MainCaption), 1);
    EXPECT_TRUE(program_->Running());
}

// lumivex --start with none running tracks at once; the main window comes after Esc.
TEST_F(GnomeTest, StartOptionWithNoCopyRunningTracksAtOnce) {
    ASSERT_TRUE(session_->SetPermission("yes"));
    Launch({"--start"});
    ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
    EXPECT_EQ(session_->Count(text::MainCaption), 0);
    Esc();
    EXPECT_TRUE(program_->Running());
}

// The desktop entry's action, as the shell has it: the launcher's menu offers "位置表示を開始", and
// running the action (what choosing it in the menu does) starts the running copy.
TEST_F(GnomeTest, TheDesktopEntrysActionStartsTracking) {
    ASSERT_TRUE(session_->SetPermission("yes"));
    // The installed entry, its commands pointing at the program under test (not on PATH here).
    std::ifstream in(LUMIVEX_DESKTOP_ENTRY);
    std::stringstream entry;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Exec=lumivex", 0) == 0) line = std::string("Exec=") + LUMIVEX_PROGRAM + line.substr(12);
        entry << line << "\n";
    }
    const fs::path applications = session_->Home() / ".local/share/applications";
    fs::create_directories(applications);
    std::ofstream(applications / "lumivex.desktop") << entry.str();
    lumivex::e2e::wayland::GiveToUser(session_->Home() / ".local/share");
    const std::string app = "Shell.AppSystem.get_default().lookup_app('lumivex.desktop')";
    ASSERT_TRUE(WaitUntil([&] { return session_->Eval("const Shell = imports.gi.Shell; " + app + " ? 'found' : 'none'") == "found"; }, 30s))
        << "the shell does not list the entry";
    EXPECT_EQ(session_->Eval("const Shell = imports.gi.Shell; " + app + ".get_app_info().list_actions().join(',')"), "start");
    EXPECT_EQ(session_->Eval("const Shell = imports.gi.Shell; " + app + ".get_app_info().get_action_name('start')"),
              "位置表示を開始");
    // The app grid with the entry's menu open, for the eye.
    session_->Eval("const Shell = imports.gi.Shell; Main.overview.showApps(); 'ok'");
    std::this_thread::sleep_for(2s);
    const std::string opened = session_->Eval(
        "(() => { const d = Main.overview._overview._controls._appDisplay;"
        " const i = d._orderedItems.find(i => i.id === 'lumivex.desktop'); if (!i) return 'no icon';"
        " d.goToPage(d._grid.getItemPage(i)[0], false); i.popupMenu(); return 'menu'; })()");
    std::this_thread::sleep_for(1s);
    session_->Screenshot("desktop_entry_action_menu");
    session_->Eval("Main.overview.hide(); 'ok'");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(opened, "menu");

    Launch();
    session_->Eval("const Shell = imports.gi.Shell; " + app + ".launch_action('start', global.get_current_time(), -1); 'ok'");
    ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
    EXPECT_EQ(session_->Count(text::MainCaption), 0);
    Esc();
}

// A cover the shell closes (as a user's close would) is a lost cover: tracking ends, every other
// cover goes too, and the error box says why; nothing is left frozen on screen.
TEST_F(GnomeTest, ACoverClosedByTheShellEndsTracking) {
    ASSERT_TRUE(session_->SetPermission("yes"));
    Launch();
    ClickStart();
    ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
    ASSERT_EQ(session_->Eval("global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === '" +
                             std::string(text::CoverCaption) + "')[0].delete(global.get_current_time()); 'sent'"),
              "sent");
    // The box's reason is also written to the error stream, which the test can read.
    ASSERT_TRUE(WaitUntil([&] {
        return program_->Output().find(text::CaptureProblemText(CaptureProblem::CoverClosed)) != std::string::npos;
    })) << program_->Output();
    // The box (the main window's transient) with the keyboard, so Enter answers it.
    EXPECT_TRUE(WaitUntil([&] {
        return session_->Count(text::CoverCaption) == 0 && session_->Shown(text::MainCaption) == 2 &&
               session_->Eval("global.display.focus_window && global.display.focus_window.get_transient_for() ? "
                              "'box' : 'other'") == "box";
    })) << "covers left: " << session_->Count(text::CoverCaption) << ", focus: " << FocusTitle() << "\n" << program_->Output();
    Command("key " + std::to_string(kKeyEnter));
    EXPECT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 1; })) << "the box did not close";
    EXPECT_TRUE(program_->Running());
}

// Esc right after Start, while the portal still answers: the program's key catcher has the
// keyboard from Start on, so the start ends before anything covers the screen, with no error box;
// the portal's answer, which comes later, shows nothing, and its picture is removed.
TEST_F(GnomeTest, EscWhileThePortalAnswersEndsTheStart) {
    const fs::path pictures = session_->Home() / "Pictures";
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pictures.c_str(), IN_CREATE | IN_DELETE), 0);
    Launch();
    ClickStart();
    ASSERT_TRUE(WaitUntil([&] { return FocusTitle() == text::KeyCatcherCaption; })) << "the keyboard is not the program's: "
                                                                           << FocusTitle();
    // Not within the start delay (the catcher may have the keyboard sooner): the covers are made,
    // unmapped, once the portal is asked.
    ASSERT_TRUE(WaitUntil([&] { return session_->Count(text::CoverCaption) > 0; })) << program_->Output();
    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(WaitUntil([&] { return session_->Shown(text::MainCaption) == 1; })) << program_->Output();
    // The portal answers all the same: its picture is written, read and removed.
    bool created = false, removed = false;
    ASSERT_TRUE(WaitUntil([&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                created = created || (e->mask & IN_CREATE);
                removed = removed || (e->mask & IN_DELETE);
                p += sizeof(inotify_event) + e->len;
            }
        return created && removed;
    }, 30s)) << "the portal's picture was " << (created ? "not removed" : "never written");
    close(watch);
    // The answer reached the program (it removed the picture); what it does with it comes at once.
    const auto answered = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - answered < 2s) {
        ASSERT_EQ(session_->Shown(text::CoverCaption), 0) << "the late answer covered the screen";
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(session_->Shown(text::MainCaption), 1) << "an error box or no main window";
    EXPECT_EQ(session_->Count(text::KeyCatcherCaption), 0);
    EXPECT_TRUE(program_->Running());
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
    // The main window and the box (both titled "Lumivex") on screen, the box (the main window's
    // transient) with the keyboard, as a user answering it sees them.
    EXPECT_TRUE(WaitUntil([&] {
        return session_->Shown(text::MainCaption) == 2 &&
               session_->Eval("global.display.focus_window && global.display.focus_window.get_transient_for() ? "
                              "'box' : 'other'") == "box";
    })) << program_->Output();
    session_->Screenshot("refused_box");
    EXPECT_EQ(session_->Shown(text::CoverCaption), 0);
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
            SCOPED_TRACE("monitor at " + std::to_string(m.x) + "," + std::to_string(m.y) + " scale " + std::to_string(m.scale));
            CheckOverlayAndBand(m, monitors, std::string(mode == 2 ? "physical" : "logical") + "_scale" +
                                                 std::to_string(static_cast<int>(m.scale)));
        }
        Esc();
        program_.reset();
        ASSERT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 0; }));
    }
}

// One monitor at the scales mutter offers nearest 125 % and 150 % for 2560x1600 (1.25 and
// 1.5023...), in logical layout mode: the frozen picture on it is the screen as it was before
// Start, pixel for pixel (the shell's screenshot, which holds that monitor at its own pixels; the
// main window and where the overlay goes excepted), the overlay at the pointer plus the offset at
// round(96 x scale) dpi, the band where the drag went; Esc ends it. The cover is a toplevel of the
// program's own whose buffer is the monitor's pixels, sized through wp_viewporter: a Qt 6.4 window
// there is drawn at the next whole scale (2) and shrunk by mutter, and thousands of pixels differ.
TEST_F(GnomeTest, FractionalScalesKeepEveryPixel) {
    ASSERT_TRUE(session_->SetPermission("yes"));
    for (double scale : {1.25, 1.502347469329834}) {
        const std::string name = "fractional_" + std::to_string(static_cast<int>(std::lround(scale * 100)));
        SCOPED_TRACE(name);
        ASSERT_TRUE(session_->Configure(scale, 1));
        Monitor scaled;
        ASSERT_TRUE(WaitUntil([&] {
            for (const Monitor& m : session_->Monitors())
                if (std::abs(m.scale - scale) < 1e-3) scaled = m;
            return scaled.width > 0;
        }));
        StartInput();
        ASSERT_TRUE(why_.empty()) << why_;
        Launch();
        Window main;
        ASSERT_TRUE(WaitUntil([&] {
            for (const Window& w : session_->Windows())
                if (w.title == text::MainCaption) main = w;
            return main.shown;
        }));
        const QImage before = session_->Screenshot(name + "_before");
        ClickStart();
        ASSERT_TRUE(WaitUntil([&] { return Covered(); }, 30s)) << program_->Output();
        const QImage frozen = session_->Screenshot(name + "_frozen");
        ASSERT_EQ(before.size(), frozen.size());
        const auto monitors = session_->Monitors();
        int layoutWidth = 0;
        for (const Monitor& o : monitors) layoutWidth = std::max(layoutWidth, o.x + o.width);
        const double k = double(frozen.width()) / layoutWidth;
        ASSERT_NEAR(k, scale, 1e-3) << "the screenshot does not hold the scaled monitor at its pixels";
        // The main window, and the overlay at the start button plus the offset, left out.
        const QRect skip(static_cast<int>((main.x - 2) * k), static_cast<int>((main.y - 2) * k),
                         static_cast<int>((main.width + 160) * k), static_cast<int>((main.height + 80) * k));
        const QRect mon(static_cast<int>(std::lround(scaled.x * k)), static_cast<int>(std::lround(scaled.y * k)),
                        static_cast<int>(std::lround(scaled.width * k)), static_cast<int>(std::lround(scaled.height * k)));
        long differing = 0, compared = 0;
        for (int y = mon.top(); y <= mon.bottom(); ++y)
            for (int x = mon.left(); x <= mon.right(); ++x) {
                if (skip.contains(x, y)) continue;
                ++compared;
                differing += before.pixel(x, y) != frozen.pixel(x, y);
            }
        EXPECT_EQ(differing, 0) << differing << " of " << compared << " pixels differ";
        CheckOverlayAndBand(scaled, monitors, name);
        Esc();
        program_.reset();
        ASSERT_TRUE(WaitUntil([&] { return session_->Count(text::MainCaption) == 0; }));
    }
}

}  // namespace
}  // namespace lumivex::e2e::gnome
