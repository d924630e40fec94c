// Start and end of tracking, input that must never be consumed, the single-instance rule and
// closing the program.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

enum class StartBy { Button, MenuFirstItem, AltS };
void PrintTo(StartBy b, std::ostream* os) { *os << static_cast<int>(b); }

class StartTest : public ProgramTest, public ::testing::WithParamInterface<StartBy> {};

TEST_P(StartTest, StartHidesMainShowsFullScreenSnapshotAndOverlayEscRestores) {
    StartServer(XServer::TwoMonitors());
    LaunchAndWaitMain();
    // Without a saved place the main window sits at the primary monitor's top-left corner.
    EXPECT_EQ(RootGeometry(Dpy(), Main()),
              (Geometry{0, 0, layout::MainClientWidth, layout::MainClientHeight}));
    // Not resizable: a window manager is told min = max = the fixed size.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(Dpy(), Main(), &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(layout::MainClientWidth, layout::MainClientHeight));
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(layout::MainClientWidth, layout::MainClientHeight));

    const Geometry mainPlace = RootGeometry(Dpy(), Main());
    for (int run = 0; run < 2; ++run) {  // tracking can be started again after Esc
        SCOPED_TRACE("run " + std::to_string(run));
        switch (GetParam()) {
            case StartBy::Button: ClickStartButton(); break;
            case StartBy::MenuFirstItem: ClickMenuItem(true); break;
            case StartBy::AltS:  // the button's mnemonic, with the main window focused
                XSetInputFocus(Dpy(), Main(), RevertToPointerRoot, CurrentTime);
                In().Chord({XK_Alt_L}, XK_s);
                break;
        }
        ASSERT_TRUE(WaitUntil([&] { return !MainViewable(); })) << "the start did not hide the main window";
        WaitTracking();
        if (HasFatalFailure()) return;
        EXPECT_EQ(RootGeometry(Dpy(), Snapshot()), (Geometry{0, 0, X().Width(), X().Height()}));
        EXPECT_GT(StackingIndex(Dpy(), Overlay()), StackingIndex(Dpy(), Snapshot()))
            << "the overlay must stay above the snapshot";
        EXPECT_FALSE(HasFocus(Dpy(), Overlay())) << "the overlay must never take the focus";
        if (run == 0) Shot("tracking");
        EscAndWaitIdle();
        if (HasFatalFailure()) return;
        EXPECT_EQ(RootGeometry(Dpy(), Main()), mainPlace) << "the main window must come back where it was";
    }
    EXPECT_TRUE(app_->Running());
}

INSTANTIATE_TEST_SUITE_P(Lumivex, StartTest, ::testing::Values(StartBy::Button, StartBy::MenuFirstItem, StartBy::AltS),
                         [](const auto& param) {
                             return std::string(param.param == StartBy::Button ? "Button"
                                                : param.param == StartBy::MenuFirstItem ? "Menu" : "AltS");
                         });

using InputTest = ProgramTest;

// Keys and clicks made while tracking still reach the window that has the focus and the pointer,
// Esc included, and Esc still ends tracking.
TEST_F(InputTest, KeysAndClicksReachTheFocusedClientWhileTracking) {
    LaunchAndWaitMain();
    TestWindow client(X().DisplayName(), {400, 300, 200, 150}, 0x3060A0);
    client.Map();
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    client.Raise();
    client.Focus();
    client.Drain();

    In().Key(XK_a);
    EXPECT_TRUE(client.WaitForEvent([](const auto& e) { return e.type == KeyPress && e.keysym == XK_a; }));

    In().MoveTo(450, 350);
    In().ButtonDown(1);
    EXPECT_TRUE(client.WaitForEvent([](const auto& e) {
        return e.type == ButtonPress && e.button == 1 && e.x == 450 && e.y == 350;
    }));
    // The program saw the press too: two lines while the button is held.
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == layout::CoordTwoLineHeight; }))
        << ToString(OverlayGeometry());
    In().ButtonUp(1);
    EXPECT_TRUE(client.WaitForEvent([](const auto& e) { return e.type == ButtonRelease && e.button == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().height == layout::CoordLineHeight; }));
    In().Click(500, 400, 3);
    EXPECT_TRUE(client.WaitForEvent([](const auto& e) { return e.type == ButtonPress && e.button == 3; }));
    EXPECT_TRUE(TrackingVisible()) << "a right click must not end tracking";

    EscAndWaitIdle();
    EXPECT_TRUE(client.WaitForEvent([](const auto& e) { return e.type == KeyPress && e.keysym == XK_Escape; }))
        << "the Esc that ends tracking must still reach the focused window";
}

// Shown, the snapshot takes the focus: keys typed while tracking reach no program hidden under the
// frozen picture, not even the one that had the focus before the start. Esc still ends tracking
// and the main window has the focus again.
TEST_F(InputTest, KeysTypedWhileTrackingReachNoClientBeneath) {
    LaunchAndWaitMain();
    TestWindow client(X().DisplayName(), {400, 300, 200, 150}, 0x3060A0);
    client.Map();
    client.Focus();
    ASSERT_TRUE(WaitUntil([&] { return HasFocus(Dpy(), client.Id()); }));
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitUntil([&] { return HasFocus(Dpy(), Snapshot()); })) << "the snapshot did not take the focus";
    client.Drain();
    In().MoveTo(450, 350);
    for (unsigned long key : {XK_a, XK_Return, XK_space}) In().Key(key);
    In().MoveTo(300, 300);  // the overlay follows once the program has handled the keys before
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().x == 310; }));
    client.Drain();
    for (const auto& e : client.Seen())
        EXPECT_NE(e.type, KeyPress) << "key " << e.keysym << " reached the client beneath the picture";
    EXPECT_TRUE(TrackingVisible());
    EscAndWaitIdle();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitUntil([&] { return HasFocus(Dpy(), Main()); })) << "the focus did not come back to the main window";
}

// Keys other than an Esc key-down leave tracking on.
TEST_F(InputTest, OnlyEscEndsTracking) {
    LaunchAndWaitMain();
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    In().Key(XK_a);
    In().Key(XK_Return);
    In().Chord({XK_Alt_L}, XK_Escape);  // reported as a system key
    In().MoveTo(300, 300);              // lets the program catch up with the keys
    EXPECT_TRUE(WaitUntil([&] { return OverlayGeometry().x == 310; }));
    EXPECT_TRUE(TrackingVisible());
    EXPECT_FALSE(MainViewable());
    EscAndWaitIdle();
}

// Esc before the start delay has passed: nothing appears afterwards, and the next start works as
// usual. That next start is the barrier: its tick comes after any tick the Esc failed to stop, so
// once its windows show, every window the program mapped since is on the record.
TEST_F(InputTest, EscDuringTheStartDelayLeavesNothingShown) {
    LaunchAndWaitMain();
    const ::Window main = Main();
    MapWatcher watcher(X().DisplayName());
    ClickStartButton();
    // The Esc reaches the program through its global input, which the start installs: send it once
    // the start has visibly begun.
    ASSERT_TRUE(WaitUntil([&] { return !MainViewable(); }));
    In().Key(XK_Escape);
    ASSERT_TRUE(WaitUntil([&] { return watcher.Changes().size() >= 2; }));
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    const auto changes = watcher.Changes();
    const std::vector<MapWatcher::Change> startEscStart{{main, false}, {main, true}, {main, false}};
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(std::vector<MapWatcher::Change>(changes.begin(), changes.begin() + 3), startEscStart)
        << "a tracking window showed after the Esc";
    EscAndWaitIdle();
}

enum class FirstIs { Idle, Tracking };
void PrintTo(FirstIs f, std::ostream* os) { *os << static_cast<int>(f); }

class SingleInstanceTest : public ProgramTest, public ::testing::WithParamInterface<FirstIs> {};

TEST_P(SingleInstanceTest, SecondStartExitsWith255AndBringsTheFirstForward) {
    LaunchAndWaitMain();
    const ::Window main = Main();
    // Another window covers and holds the focus away from the main window.
    TestWindow other(X().DisplayName(), {0, 0, 300, 200}, 0x808080);
    other.Map();
    other.Focus();
    if (GetParam() == FirstIs::Tracking) {
        // The button lies under the other window: raise the main window by hand to click it.
        XRaiseWindow(Dpy(), main);
        XSync(Dpy(), False);
        ClickStartButton();
        WaitTracking();
        if (HasFatalFailure()) return;
        other.Raise();
        other.Focus();
    } else {
        ASSERT_GT(StackingIndex(Dpy(), other.Id()), StackingIndex(Dpy(), main));
        ASSERT_FALSE(HasFocus(Dpy(), main));
    }

    MapWatcher maps(X().DisplayName());
    auto second = Launch("second");
    EXPECT_EQ(second->WaitExit(), 255) << "log " << second->Log();
    EXPECT_TRUE(maps.Mapped().empty()) << "the second start showed a window";
    EXPECT_EQ(FindWindows(Dpy(), text::MainClassName, nullptr).size(), 1u);
    EXPECT_EQ(FindWindows(Dpy(), "TCoordForm", nullptr).size(), 1u);
    EXPECT_EQ(FindWindows(Dpy(), "TDesktopForm", nullptr).size(), 1u);
    EXPECT_EQ(Main(), main);
    EXPECT_TRUE(app_->Running());

    if (GetParam() == FirstIs::Idle) {
        EXPECT_TRUE(WaitUntil([&] { return HasFocus(Dpy(), main); })) << "the first main window did not get the focus";
        EXPECT_GT(StackingIndex(Dpy(), main), StackingIndex(Dpy(), other.Id())) << "the first main window was not raised";
    } else {
        // Tracking goes on: the main window stays hidden and the overlay follows the pointer.
        EXPECT_FALSE(MainViewable());
        EXPECT_TRUE(TrackingVisible());
        Geometry g = MoveAndWaitOverlay(700, 500, [](const Geometry& o) { return o.x == 710 && o.y == 510; });
        EXPECT_EQ(g.x, 710);
        EXPECT_EQ(g.y, 510);
        EscAndWaitIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(Lumivex, SingleInstanceTest, ::testing::Values(FirstIs::Idle, FirstIs::Tracking),
                         [](const auto& param) { return param.param == FirstIs::Idle ? "Idle" : "Tracking"; });

// Qt's options are none of the program's: Qt's own (style, direction, platform, display, the first window's
// title and place) change nothing. The main window looks pixel for pixel as after a plain start.
using ArgumentsTest = ProgramTest;

TEST_F(ArgumentsTest, QtOptionsOnTheCommandLineChangeNothing) {
    StartServer();
    auto mainPicture = [&] {
        const Geometry g = RootGeometry(Dpy(), Main());
        EXPECT_EQ(g, (Geometry{0, 0, layout::MainClientWidth, layout::MainClientHeight}));
        In().MoveTo(X().Width() - 1, X().Height() - 1);  // no hover on the button
        return GrabRoot(Dpy(), {0, 0, layout::MainClientWidth, layout::MainClientHeight});
    };
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    const Image plain = mainPicture();
    EXPECT_EQ(CloseMainAndWait(), 0);

    app_ = Launch("with-options", {},
                  {"-style", "windows", "-reverse", "-platform", "offscreen", "-display", ":4711", "-qwindowtitle",
                   "Other", "-qwindowgeometry", "300x200+400+300", "-stylesheet", "/nonexistent.qss"});
    ASSERT_TRUE(WaitUntil([&] { return MainViewable(); }))
        << "no main window titled " << text::MainCaption << " on this display; log " << app_->Log();
    Image withOptions;
    ASSERT_TRUE(WaitUntil([&] {
        withOptions = mainPicture();
        return CountDifferent(plain, withOptions) == 0;
    }, 5s)) << CountDifferent(plain, withOptions) << " pixels differ";
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// Without a display a start ends with a message and an exit code instead of aborting in the
// toolkit; a second start still ends with -1 while a first copy runs, display or not.
using NoDisplayTest = ProgramTest;

TEST_F(NoDisplayTest, StartsWithoutADisplayEndCleanly) {
    auto alone = Launch("alone", {{"DISPLAY", ""}});
    EXPECT_EQ(alone->WaitExit(), 1) << "log " << alone->Log();
    std::ifstream log(alone->Log());
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("cannot connect to the X display"), std::string::npos) << text;

    LaunchAndWaitMain();  // the lock was given back
    if (HasFatalFailure()) return;
    auto second = Launch("second", {{"DISPLAY", ""}});
    EXPECT_EQ(second->WaitExit(), 255) << "log " << second->Log();
    EXPECT_TRUE(app_->Running());
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// Under a window manager a second start asks it to activate the running main window, and only
// while that window is on screen: activation would restore a minimised window, which a second
// start never does (as on Windows, where the foreground request leaves it minimised).
enum class MainIs { Shown, Minimised };
void PrintTo(MainIs m, std::ostream* os) { *os << static_cast<int>(m); }

class WindowManagerInstanceTest : public ProgramTest, public ::testing::WithParamInterface<MainIs> {};

TEST_P(WindowManagerInstanceTest, SecondStartActivatesWithoutRestoring) {
    StartServer();
    RecordingWindowManager wm(X().DisplayName());
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    const ::Window main = Main();
    if (GetParam() == MainIs::Minimised) {
        wm.Iconify(main);
        ASSERT_TRUE(WaitUntil([&] { return !MainViewable(); }));
    }
    wm.Clear();
    auto second = Launch("second");
    EXPECT_EQ(second->WaitExit(), 255) << "log " << second->Log();
    if (GetParam() == MainIs::Shown) {
        EXPECT_TRUE(WaitUntil([&] { return wm.ActivationRequests() == std::vector<::Window>{main}; }))
            << "the running copy was not activated";
        EXPECT_TRUE(WaitUntil([&] { return HasFocus(Dpy(), main); }));
    } else {
        EXPECT_TRUE(wm.ActivationRequests().empty()) << "activation asked for a minimised window";
        EXPECT_TRUE(wm.Iconic(main));
        EXPECT_FALSE(MainViewable()) << "the minimised main window was restored";
    }
    EXPECT_TRUE(app_->Running());
}

INSTANTIATE_TEST_SUITE_P(Lumivex, WindowManagerInstanceTest, ::testing::Values(MainIs::Shown, MainIs::Minimised),
                         [](const auto& param) { return param.param == MainIs::Shown ? "Shown" : "Minimised"; });

// The lock dies with its process: after a crash the next start is a first instance again.
using CrashTest = ProgramTest;

TEST_F(CrashTest, StartAfterACrashIsAFirstInstance) {
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    kill(app_->Pid(), SIGKILL);
    EXPECT_EQ(app_->WaitExit(), 128 + SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return Main() == 0; }));
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(app_->Running());
}

// Without a runtime folder the lock must not live where another user can take its name first,
// as in the shared temp folder: another user's held lock file of the old name there, and their
// folder named after this user, stop nothing. The lock, in a folder of the user's own, still keeps
// a second copy out.
using InstanceLockTest = ProgramTest;

TEST_F(InstanceLockTest, AnotherUsersFilesInTheSharedTempFolderDoNotStopTheStart) {
    namespace fs = std::filesystem;
    const fs::path shared = home_->Path() / "shared-tmp";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const std::string uid = std::to_string(getuid());
    const fs::path theirLock = shared / (std::string(text::InstanceMutexName) + "-" + uid + ".lock");
    const fs::path theirFolder = shared / ("lumivex-" + uid);
    const int fd = open(theirLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    fs::create_directory(theirFolder);
    if (fchown(fd, 65534, 65534) != 0 || chown(theirFolder.c_str(), 65534, 65534) != 0)
        std::cout << "note: not root, so the files in the way belong to this user (held all the same)\n";
    const Process::Env env = {{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", ""}, {"TMPDIR", shared.string()}};
    app_ = Launch("lumivex", env);
    EXPECT_TRUE(WaitUntil([&] { return MainViewable(); })) << "the main window never appeared; log " << app_->Log();
    if (!HasFailure()) {
        const fs::path own = home_->Path() / ".cache" / "lumivex";
        struct stat st {};
        EXPECT_EQ(lstat(own.c_str(), &st), 0) << "no lock folder of the user's own";
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, getuid());
        auto second = Launch("second", env);
        EXPECT_EQ(second->WaitExit(), 255) << "a second copy started";
        EXPECT_EQ(CloseMainAndWait(), 0);
    }
    close(fd);
}

enum class CloseBy { CloseBox, ExitMenuItem };
void PrintTo(CloseBy c, std::ostream* os) { *os << static_cast<int>(c); }

class CloseTest : public ProgramTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(CloseTest, EndsWithZeroWritesTheSettingsAndAllowsANewStart) {
    LaunchAndWaitMain();
    ASSERT_TRUE(ReadIni().empty());
    if (GetParam() == CloseBy::CloseBox)
        SendDeleteWindow(Dpy(), Main());
    else
        ClickMenuItem(false);
    EXPECT_EQ(app_->WaitExit(), 0) << "log " << app_->Log();
    const std::string ini = ReadIni();
    EXPECT_EQ(IniValue(ini, "Form", "Left"), "0") << ini;
    EXPECT_EQ(IniValue(ini, "Form", "Top"), "0") << ini;
    EXPECT_EQ(IniValue(ini, "Setting", "Dposx"), "10") << ini;
    EXPECT_EQ(IniValue(ini, "Setting", "Dposy"), "10") << ini;
    EXPECT_NE(ini.find("\r\n"), std::string::npos) << "lines end with CR LF";
    EXPECT_EQ(FindWindows(Dpy(), text::MainClassName, nullptr).size(), 0u);

    LaunchAndWaitMain();
    EXPECT_TRUE(app_->Running());
    EXPECT_EQ(CloseMainAndWait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lumivex, CloseTest, ::testing::Values(CloseBy::CloseBox, CloseBy::ExitMenuItem),
                         [](const auto& param) { return param.param == CloseBy::CloseBox ? "CloseBox" : "ExitItem"; });

// Closing while tracking ends the program too (the hooks go with it) and a new start works.
using CloseWhileTrackingTest = ProgramTest;

TEST_F(CloseWhileTrackingTest, EndsTheProgramAndANewStartWorks) {
    LaunchAndWaitMain();
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    EXPECT_EQ(CloseMainAndWait(), 0);
    EXPECT_EQ(FindWindows(Dpy(), "TDesktopForm", nullptr).size(), 0u);
    LaunchAndWaitMain();
}

}  // namespace
}  // namespace lumivex::e2e
