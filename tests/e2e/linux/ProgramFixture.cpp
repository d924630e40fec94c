/*
 * Runs the program under test against an X server and a temporary home folder made for each test,
 * drives it with pointer and key input, and watches the result through its windows. SetUp makes
 * the folders; the server starts on request or at the first Launch or AddWindow, so a test that
 * wants special server options calls StartServer before those. The window ids are looked up again
 * at each call, not stored. Helpers that assert end only themselves when they fail, so a test
 * checks HasFatalFailure before it goes on.
 */
#include "ProgramFixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e {

namespace fs = std::filesystem;

std::string Coord(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

// Section and key are compared without regard to ASCII case and the first match wins. The value is
// all that follows the first '=', untrimmed: "a=b=c" gives "b=c" for key "a". An empty section
// name matches keys above the first header; no match gives nullopt, which differs from an empty
// value.
std::optional<std::string> IniValue(const std::string& ini, const std::string& section, const std::string& key) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::istringstream in(ini);
    std::string line, current;
    while (std::getline(in, line)) {
        // getline cuts only at LF, so a CRLF file would otherwise leave CR on values and hide the
        // ']' of a header.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = lower(line.substr(1, line.size() - 2));
            continue;
        }
        auto eq = line.find('=');
        if (eq != std::string::npos && current == lower(section) && lower(line.substr(0, eq)) == lower(key))
            return line.substr(eq + 1);
    }
    return std::nullopt;
}

void ProgramTest::SetUp() {
    home_ = std::make_unique<TempDir>("lumivex-home");
    fs::create_directories(home_->Path() / "config");
    fs::create_directories(home_->Path() / "runtime");
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask left.
    fs::permissions(home_->Path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

void ProgramTest::TearDown() {
    // The picture has to be taken while the program and the server still run.
    if (x_ && HasFailure()) Shot("failure");
    app_.reset();  // ends the program before its server goes
    windows_.clear();
    // The input object was built on the server's display connection, so it goes before the server.
    input_.reset();
    x_.reset();
}

void ProgramTest::StartServer(XServer::Options options) {
    x_ = std::make_unique<XServer>(std::move(options));
    input_ = std::make_unique<Input>(x_->Dpy());
}

std::unique_ptr<Process> ProgramTest::Launch(const std::string& logName, const Process::Env& extraEnv,
                                             const std::vector<std::string>& args, const fs::path& cwd) {
    if (!x_) StartServer();
    const fs::path& home = home_->Path();
    Process::Options how;
    how.env = {{"DISPLAY", x_->DisplayName()},
               {"HOME", home.string()},
               {"XDG_CONFIG_HOME", (home / "config").string()},
               {"XDG_RUNTIME_DIR", (home / "runtime").string()},
               {"QT_QPA_PLATFORM", "xcb"},
               {"LANG", "C.UTF-8"}};
    how.env.insert(how.env.end(), extraEnv.begin(), extraEnv.end());
    how.cwd = cwd;
    how.log = ArtifactDir() / (SafeFileName(CurrentTestName()) + "." + logName + ".log");
    std::vector<std::string> argv{program_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, how);
}

void ProgramTest::LaunchAndWaitMain() {
    app_ = Launch();
    ASSERT_TRUE(WaitUntil([&] { return MainViewable(); })) << "the main window never appeared; log " << app_->Log();
}

TestWindow& ProgramTest::AddWindow(Geometry g, uint32_t rgb) {
    if (!x_) StartServer();
    // Held by pointer, so the reference returned stays good when later windows make the vector
    // grow; it ends at TearDown.
    windows_.push_back(std::make_unique<TestWindow>(x_->DisplayName(), g, rgb));
    windows_.back()->Map();
    return *windows_.back();
}

// Covers the area for a moment, so that the windows beneath have to paint it again once the cover
// is gone.
void ProgramTest::ExposeArea(Geometry area) {
    TestWindow cover(x_->DisplayName(), area, 0xFF00FF, true);
    cover.Map();
}  // the connection closes and the window goes

fs::path ProgramTest::IniPath() const { return home_->Path() / "config" / "lumivex" / text::IniFileName; }

void ProgramTest::WriteIni(const std::string& content) const {
    // SetUp makes only the config folder, not the program's own folder inside it.
    fs::create_directories(IniPath().parent_path());
    std::ofstream(IniPath(), std::ios::binary) << content;
}

// A file that does not exist reads as an empty string.
std::string ProgramTest::ReadIni() const {
    std::ifstream f(IniPath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

::Window ProgramTest::Main() const { return FindWindow(Dpy(), text::MainClassName, text::MainCaption); }
::Window ProgramTest::Overlay() const { return FindWindow(Dpy(), "TCoordForm", text::CoordCaption); }
::Window ProgramTest::Snapshot() const { return FindWindow(Dpy(), "TDesktopForm", text::DesktopCaption); }
bool ProgramTest::MainViewable() const { return WindowViewable(Dpy(), Main()); }
bool ProgramTest::TrackingVisible() const {
    return WindowViewable(Dpy(), Overlay()) && WindowViewable(Dpy(), Snapshot());
}

void ProgramTest::ClickStartButton() {
    Geometry m = RootGeometry(Dpy(), Main());
    In().Click(m.x + layout::BTNstart.Left + layout::BTNstart.Width / 2,
               m.y + layout::BTNstart.Top + layout::BTNstart.Height / 2);
}

void ProgramTest::Command(unsigned long keysym) {
    ::Window menu = 0;
    // A right click may bring no menu in time, so it is tried up to five times, two seconds each.
    for (int attempt = 0; attempt < 5 && menu == 0; ++attempt) menu = OpenPopupMenu(std::chrono::seconds(2));
    ASSERT_NE(menu, 0u) << "no popup menu for " << keysym;
    In().Key(keysym);
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), menu); })) << "the menu stayed open";
}

::Window ProgramTest::OpenPopupMenu(std::chrono::milliseconds timeout) {
    // The menu is recognised as a viewable top-level window that was not there before the click
    // and is taller than 40 pixels.
    std::set<::Window> before;
    for (::Window w : TopLevelWindows(Dpy()))
        if (WindowViewable(Dpy(), w)) before.insert(w);
    Geometry m = RootGeometry(Dpy(), Main());
    // Right of the button: plain client area of the main window.
    In().Click(m.x + 140, m.y + 15, 3);
    ::Window menu = 0;
    // Shown, and holding the keyboard and the mouse: only then do keys and clicks reach it.
    WaitUntil(
        [&] {
            for (::Window w : TopLevelWindows(Dpy()))
                if (!before.count(w) && WindowViewable(Dpy(), w) && RootGeometry(Dpy(), w).height > 40) menu = w;
            return menu != 0 && KeyboardGrabbed(Dpy());
        },
        timeout);
    return menu;
}

void ProgramTest::ClickMenuItem(bool first) {
    ::Window menu = OpenPopupMenu();
    ASSERT_NE(menu, 0u) << "no popup menu";
    Geometry g = RootGeometry(Dpy(), menu);
    // Aims 9 pixels inside the menu's top or bottom edge, so it reaches only the first or the last
    // item.
    In().Click(g.x + 30, first ? g.y + 9 : g.y + g.height - 9);
}

// Unlike Command, returns without waiting for the menu to close.
void ProgramTest::MenuMnemonic(unsigned long keysym) {
    ::Window menu = OpenPopupMenu();
    ASSERT_NE(menu, 0u) << "no popup menu";
    In().Key(keysym);
}

void ProgramTest::WaitTracking() {
    ASSERT_TRUE(WaitUntil([&] { return TrackingVisible() && !MainViewable(); }))
        << "tracking windows not shown: overlay " << WindowViewable(Dpy(), Overlay()) << " snapshot "
        << WindowViewable(Dpy(), Snapshot()) << " main " << MainViewable();
}

void ProgramTest::EscAndWaitIdle() {
    In().Key(XK_Escape);
    ASSERT_TRUE(WaitUntil([&] {
        return MainViewable() && !WindowViewable(Dpy(), Overlay()) && !WindowViewable(Dpy(), Snapshot());
    })) << "Esc did not end tracking";
}

Geometry ProgramTest::OverlayGeometry() const { return RootGeometry(Dpy(), Overlay()); }

// On a timeout the last geometry seen is returned and nothing fails here; the caller has to
// compare it.
Geometry ProgramTest::MoveAndWaitOverlay(int x, int y, const std::function<bool(const Geometry&)>& expected) {
    In().MoveTo(x, y);
    Geometry g;
    WaitUntil(
        [&] {
            g = OverlayGeometry();
            return expected(g);
        },
        5s);
    return g;
}

std::optional<int> ProgramTest::CloseMainAndWait() {
    SendDeleteWindow(Dpy(), Main());
    return app_->WaitExit();
}

fs::path ProgramTest::Shot(const std::string& tag) {
    return SaveArtifact(GrabRoot(Dpy()), CurrentTestName() + "." + tag);
}

}  // namespace lumivex::e2e
