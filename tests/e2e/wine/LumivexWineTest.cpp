/*
 * Drives the Windows program under Wine on an X server of each test's own: real pointer and key
 * events go in through input_, and the resulting windows are read back through probe_. A helper
 * usually asks the probe for a window, turns its rectangle into a screen point, clicks or types
 * there, then polls until the expected state shows. Timeouts come back as false or an empty
 * optional, which the caller has to check. An ASSERT inside a void helper ends only that helper,
 * so the calling test runs on unless it looks for the failure itself.
 */
#include "LumivexWineTest.h"

#include <X11/keysym.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::wine {

// A missing Windows build or probe skips the test, while a missing prefix or a wrong density fails
// it. The order matters: input and probe both need the running X server.
void LumivexWineTest::SetUp() {
    if (!fs::exists(LumivexExe()))
        GTEST_SKIP() << "no Windows build: " << LumivexExe() << " is missing (build the windows preset)";
    if (!fs::exists(ProbeExe())) GTEST_SKIP() << "no probe: " << ProbeExe() << " is missing";
    ASSERT_TRUE(fs::exists(Prefix() / "system.reg")) << "the Wine prefix could not be made in " << Prefix();
    e2e::XServer::Options options;
    options.width = kScreenWidth;
    options.height = kScreenHeight;
    x_ = std::make_unique<e2e::XServer>(options);
    input_ = std::make_unique<e2e::Input>(x_->Dpy());
    // Pointer away from where windows appear.
    input_->MoveTo(kScreenWidth - 40, kScreenHeight - 40);
    app_ = std::make_unique<e2e::TempDir>("lumivex-wine-app");
    // IniPath() lies in this folder too, so settings written for one test do not reach the next.
    fs::copy_file(LumivexExe(), app_->Path() / "Lumivex.exe");
    if (fs::exists(HelpFile())) fs::copy_file(HelpFile(), app_->Path() / "Lumivex.chm");
    probe_ = std::make_unique<Probe>(x_->DisplayName(), ArtifactPath("probe.log"));
    ASSERT_TRUE(probe_->Ready()) << "the probe did not start under wine";
    // Scaled() and all the lengths built on it use dpi_, so nothing may be scaled before this
    // point.
    dpi_ = probe_->Dpi();
    ASSERT_EQ(dpi_, WantedDpi()) << "the prefix's screen density is not the one this run is for";
}

// GoogleTest calls this even after a skip or a failure in SetUp, so x_ may still be null here.
void LumivexWineTest::TearDown() {
    // Taken first, while the program and its windows are still on the screen.
    if (x_ && HasFailure()) Shot(e2e::CurrentTestName() + "-failed");
    probe_.reset();
    if (x_) KillWineServer(Prefix());
    main_.reset();
    // Input was made from the server's display connection, so it goes before the server.
    input_.reset();
    x_.reset();
}

std::unique_ptr<e2e::Process> LumivexWineTest::StartLumivex(const fs::path& cwd, const std::vector<std::string>& args) {
    // The counter gives each start within a test its own log: lumivex1.log, then lumivex2.log.
    const fs::path log = ArtifactPath("lumivex" + std::to_string(++logCount_) + ".log");
    std::vector<std::string> argv{"wine", (app_->Path() / "Lumivex.exe").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<e2e::Process>(argv,
                                          WineProgram(x_->DisplayName(), cwd.empty() ? app_->Path() : cwd, log));
}

// Needs exactly one match: two windows of the class and title keep it waiting. With visible false
// the window must exist and be hidden; one that is absent does not count.
std::optional<WinInfo> LumivexWineTest::WaitWindow(const std::string& cls, const std::string& title, bool visible,
                                                   std::chrono::milliseconds timeout) {
    std::optional<WinInfo> found;
    e2e::WaitUntil(
        [&] {
            auto all = probe_->TopLevel(cls, title);
            found.reset();
            if (all.size() == 1 && all[0].visible == visible) found = all[0];
            return found.has_value();
        },
        timeout, 50ms);
    return found;
}

std::optional<WinInfo> LumivexWineTest::WaitMain(bool visible) { return WaitWindow("TMainForm", "Lumivex", visible); }

// A hidden window with the title still counts as present.
bool LumivexWineTest::WaitGone(const std::string& title) {
    return e2e::WaitUntil([&] { return probe_->TopLevel("", title).empty(); }, kTimeout, 50ms);
}

std::optional<WinInfo> LumivexWineTest::StartAndWaitMain() {
    // The new run starts before the old Process in main_ is let go, so end the earlier run first.
    main_ = StartLumivex();
    return WaitMain(true);
}

// The client rectangle is read anew on each call, so a moved window is followed. At 144 dpi, x =
// 20 becomes (20 * 144 + 48) / 96 = 30, added to the client area's left edge.
std::pair<int, int> LumivexWineTest::ClientPoint(uintptr_t hwnd, int x, int y) {
    Box c = probe_->ClientRect(hwnd);
    return {c.left + Scaled(x), c.top + Scaled(y)};
}

void LumivexWineTest::ClickClient(uintptr_t hwnd, int x, int y, unsigned button) {
    auto [sx, sy] = ClientPoint(hwnd, x, y);
    input_->Click(sx, sy, button);
}

// The text must match exactly, and the first of several equal ones wins.
std::optional<ChildInfo> LumivexWineTest::Control(uintptr_t parent, const std::string& text) {
    for (auto& c : probe_->Children(parent))
        if (c.text == text) return c;
    return std::nullopt;
}

void LumivexWineTest::ClickControl(uintptr_t parent, const std::string& text) {
    auto c = Control(parent, text);
    ASSERT_TRUE(c) << "no control with the text " << text;
    input_->Click((c->rect.left + c->rect.right) / 2, (c->rect.top + c->rect.bottom) / 2);
}

void LumivexWineTest::MenuCommand(uintptr_t main, unsigned long keysym) {
    ClickClient(main, 20, 20, 3);
    // #32768 is the system's window class for menus.
    ASSERT_TRUE(WaitWindow("#32768", "", true)) << "the popup menu did not open";
    ASSERT_TRUE(WaitKeysGoTo(main)) << "the keyboard is elsewhere: the menu would not get its key";
    input_->Key(keysym);
}

// The title is read once, before the wait, and an unknown window gives false at once. Any X window
// with that title counts, so the title should be unique on the screen.
bool LumivexWineTest::WaitKeysGoTo(uintptr_t hwnd, std::chrono::milliseconds timeout) {
    const auto window = probe_->Window(hwnd);
    if (!window) return false;
    // The X server sends keys to the X window with the focus; Wine names its X windows after the
    // windows' titles.
    return e2e::WaitUntil([&] {
        for (::Window x : e2e::FindWindows(x_->Dpy(), nullptr, window->title.c_str()))
            if (e2e::HasFocus(x_->Dpy(), x)) return true;
        return false;
    }, timeout);
}

// The viewer takes the activation a moment after its window appears. Let that happen, then take it
// back as a user does, with a click on the main window's caption (the system refuses the foreground
// to another program's request). A viewer that takes the activation only after the click gets a
// second one.
void LumivexWineTest::TakeBackActivation(const WinInfo& main) {
    // The result is ignored on purpose: if the viewer never comes forward within 5 s, the clicks
    // below still settle where the keyboard is.
    e2e::WaitUntil([&] { auto f = probe_->Foreground(); return f && f->title == text::HelpWindowTitle; }, 5s);
    // The middle of the caption, between the frame's top and the client area, at any DPI.
    const Box client = probe_->ClientRect(main.hwnd);
    for (int attempt = 0; attempt < 3; ++attempt) {
        input_->Click((main.rect.left + main.rect.right) / 2, (main.rect.top + client.top) / 2);
        if (WaitKeysGoTo(main.hwnd, 5s)) return;
    }
    FAIL() << "the main window did not take the keyboard back";
}

bool LumivexWineTest::WaitMenu(bool open) {
    return e2e::WaitUntil([&] {
        auto menus = probe_->TopLevel("#32768", "");
        // Closed means no visible menu; hidden menu windows may remain.
        return open ? menus.size() == 1 && menus[0].visible
                    : std::none_of(menus.begin(), menus.end(), [](const WinInfo& m) { return m.visible; });
    });
}

void LumivexWineTest::ExitAfterHelp(const WinInfo& main, e2e::Process& run) {
    // Without this the x would go to the help viewer instead of the menu.
    TakeBackActivation(main);
    MenuCommand(main.hwnd, XK_x);
    auto status = run.WaitExit();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(*status, 0);
}

// The two waits run one after the other, each with its own full timeout.
bool LumivexWineTest::WaitTracking() {
    return WaitWindow("TDesktopForm", "DesktopForm", true).has_value() &&
           WaitWindow("TCoordForm", "CoordForm", true).has_value();
}

bool LumivexWineTest::WaitIdle() {
    return WaitMain(true).has_value() && WaitWindow("TDesktopForm", "DesktopForm", false).has_value() &&
           WaitWindow("TCoordForm", "CoordForm", false).has_value();
}

std::string CoordText(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

// A single reading without waiting; an empty result means no consistent reading just now, so
// callers poll.
std::optional<Overlay> LumivexWineTest::ReadOverlay() {
    auto coord = probe_->TopLevel("TCoordForm", text::CoordCaption);
    if (coord.size() != 1) return std::nullopt;
    Overlay o{coord[0].rect, coord[0].visible, {}, {}, {}};
    // The labels lie on the panels: the descendants that are not the window's own children.
    std::vector<ChildInfo> labels;
    for (auto& c : probe_->Children(coord[0].hwnd))
        if (c.parent != coord[0].hwnd) labels.push_back(c);
    if (labels.size() != 2) return std::nullopt;
    // The upper label holds the position and the lower one the size, whatever order the probe
    // lists them in.
    std::sort(labels.begin(), labels.end(), [](auto& a, auto& b) { return a.rect.top < b.rect.top; });
    o.pos = labels[0].text;
    o.posLabel = labels[0].rect;
    o.size = labels[1].text;
    // The window and its labels are read one after the other: a window that moved meanwhile gives
    // no reading, rather than new texts with an old place.
    auto again = probe_->TopLevel("TCoordForm", text::CoordCaption);
    if (again.size() != 1 || !(again[0].rect == o.rect) || again[0].visible != o.visible) return std::nullopt;
    return o;
}

// Text, height and width must all fit in the same reading, so an overlay with its new text but its
// old size is not accepted. With margins of 8 in total, a label 60 wide needs a window 68 wide.
std::optional<Overlay> LumivexWineTest::WaitOverlayText(const std::string& pos, int height) {
    std::optional<Overlay> o;
    bool ok = e2e::WaitUntil(
        [&] {
            o = ReadOverlay();
            return o && o->visible && o->pos == pos && o->rect.Height() == height &&
                   o->rect.Width() == o->posLabel.Width() + Margin();
        },
        kTimeout, 30ms);
    if (!ok) {
        // With no reading at all, no failure is recorded here; the empty result is the only sign.
        if (o)
            ADD_FAILURE() << "overlay shows \"" << o->pos << "\" at " << ToString(o->rect) << ", label "
                          << ToString(o->posLabel) << "; wanted \"" << pos << "\", height " << height;
        return std::nullopt;
    }
    EXPECT_EQ(o->posLabel.Width(), probe_->TextWidth(FontHeight(), pos))
        << "the position text is not measured in the UI font of " << dpi_ << " dpi";
    return o;
}

std::optional<Overlay> LumivexWineTest::WaitOverlayAt(const std::string& pos, int height, int left, int top) {
    auto o = WaitOverlayText(pos, height);
    if (!o) return o;
    e2e::WaitUntil(
        [&] {
            auto now = ReadOverlay();
            // Readings that are missing or show another text are passed over, so o keeps the last
            // fitting one for the checks below.
            if (now && now->pos == pos && now->rect.Height() == height) o = now;
            return o->rect.left == left && o->rect.top == top;
        },
        5s, 30ms);
    // The wait's result is not used; these checks report which coordinate is off, and the overlay
    // is returned even then.
    EXPECT_EQ(o->rect.left, left) << "overlay showing \"" << pos << "\"";
    EXPECT_EQ(o->rect.top, top) << "overlay showing \"" << pos << "\"";
    return o;
}

// Looks at the text alone, so the overlay's size and place may not have settled yet.
bool LumivexWineTest::WaitOverlayTextIsAt(int x, int y) {
    return e2e::WaitUntil(
        [&] {
            auto o = ReadOverlay();
            return o && o->visible && o->pos == CoordText(x, y);
        },
        kTimeout, 30ms);
}

// The returned info was read before the click: it still says visible, though tracking hides the
// main window. Its handle stays usable.
std::optional<WinInfo> LumivexWineTest::StartTracking() {
    auto main = StartAndWaitMain();
    if (!main) return main;
    ClickControl(main->hwnd, text::StartButton);
    if (!WaitTracking()) return std::nullopt;
    return main;
}

e2e::Image LumivexWineTest::Shot(const std::string& name) {
    e2e::Image img = e2e::GrabRoot(x_->Dpy());
    e2e::SaveArtifact(img, name);
    return img;
}

fs::path LumivexWineTest::ArtifactPath(const std::string& name) const {
    return e2e::ArtifactDir() / (e2e::SafeFileName(e2e::CurrentTestName()) + "-" + name);
}

void LumivexWineTest::WriteIni(const std::string& text) {
    std::ofstream out(IniPath(), std::ios::binary);
    out << text;
}

// A file that cannot be opened gives an empty string. Reading to the end of the stream, not by
// file size, also suits /proc entries.
std::string LumivexWineTest::ReadFile(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lumivex::wine
