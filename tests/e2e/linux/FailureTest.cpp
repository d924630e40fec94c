// Bad conditions get a clear behaviour: a server without RECORD (no global input) or without
// MIT-SHM (no shared-memory capture), and something else where the settings file should be.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include <fstream>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

class FailureTest : public ProgramTest {
protected:
    // A click sent as events to a window, for a server without XTEST (which goes with RECORD).
    void SendClick(::Window w, int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.window = w;
            e.xbutton.root = X().Root();
            e.xbutton.subwindow = None;
            e.xbutton.time = CurrentTime;
            e.xbutton.x = x;
            e.xbutton.y = y;
            Geometry g = RootGeometry(Dpy(), w);
            e.xbutton.x_root = g.x + x;
            e.xbutton.y_root = g.y + y;
            e.xbutton.button = Button1;
            e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            e.xbutton.same_screen = True;
            XSendEvent(Dpy(), w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
            XSync(Dpy(), False);
        }
    }

    // The standard error box: a top-level window titled with the application title that is not the
    // main window.
    ::Window WaitForErrorBox() {
        ::Window box = 0;
        WaitUntil([&] {
            for (::Window w : FindWindows(Dpy(), nullptr, text::ApplicationTitle))
                if (WindowClass(Dpy(), w) != text::MainClassName && WindowViewable(Dpy(), w)) box = w;
            return box != 0;
        });
        return box;
    }
};

// Without global input no Esc could end tracking (this server has no XTEST either: the click is
// sent as events): the start is undone and an error box says so.
TEST_F(FailureTest, WithoutRecordTheStartIsUndoneWithAnErrorBox) {
    XServer::Options o;
    o.extraArgs = {"-extension", "RECORD"};
    StartServer(o);
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    SendClick(Main(), layout::BTNstart.Left + layout::BTNstart.Width / 2, layout::BTNstart.Top + layout::BTNstart.Height / 2);
    ::Window box = WaitForErrorBox();
    ASSERT_NE(box, 0u) << "no error box";
    Shot("error-box");
    EXPECT_FALSE(WindowViewable(Dpy(), Snapshot()));
    EXPECT_FALSE(WindowViewable(Dpy(), Overlay()));
    SendDeleteWindow(Dpy(), box);
    EXPECT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), box); })) << "the error box did not close";
    EXPECT_TRUE(WaitUntil([&] { return MainViewable(); })) << "the main window must be back";
    EXPECT_FALSE(WindowViewable(Dpy(), Snapshot())) << "the user is trapped under the snapshot";
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// The capture falls back to a plain image read and still freezes the screen.
TEST_F(FailureTest, WithoutMitShmTheSnapshotStillFreezesTheScreen) {
    XServer::Options o;
    o.extraArgs = {"-extension", "MIT-SHM"};
    StartServer(o);
    const Geometry area{300, 250, 200, 120};
    TestWindow& w = AddWindow(area, 0x40A040);
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;
    w.SetColour(0xA04040);
    ExposeArea(area);
    EXPECT_TRUE(WaitUntil([&] { return CountNot(GrabRoot(Dpy()), area, Rgb::From(0x40A040)) == 0; }, 5s))
        << "the snapshot does not show the captured screen";
    EscAndWaitIdle();
    EXPECT_TRUE(WaitUntil([&] { return CountNot(GrabRoot(Dpy()), area, Rgb::From(0xA04040)) == 0; }));
}

// Something else where the settings file or its folder should be: the program starts with the
// defaults, the save at close reports the error in the error box, the program still ends normally,
// and what was there stays as it was.
enum class InTheWay { FileForTheFolder, FolderForTheFile };
void PrintTo(InTheWay w, std::ostream* os) { *os << static_cast<int>(w); }

class SettingsInTheWayTest : public FailureTest, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(SettingsInTheWayTest, ProgramRunsWithDefaultsAndTheSaveIsReportedAndRefused) {
    const bool folder = GetParam() == InTheWay::FolderForTheFile;
    const std::filesystem::path there = folder ? IniPath() / "kept.txt" : IniPath().parent_path();
    std::filesystem::create_directories(there.parent_path());
    std::ofstream(there) << "the user's";
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    const Geometry m = RootGeometry(Dpy(), Main());
    EXPECT_EQ(std::make_pair(m.x, m.y), std::make_pair(0, 0));
    SendDeleteWindow(Dpy(), Main());
    ::Window box = WaitForErrorBox();
    ASSERT_NE(box, 0u) << "no error box for the failed save";
    Shot("save-error");
    EXPECT_TRUE(app_->Running());
    In().Key(XK_Return);
    EXPECT_EQ(app_->WaitExit(), 0);
    EXPECT_EQ(std::filesystem::is_directory(IniPath()), folder);
    std::ifstream f(there);
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "the user's");
    // The folder holding what is in the way holds nothing else: no temporary was left.
    const std::filesystem::path holder = folder ? IniPath().parent_path() : IniPath().parent_path().parent_path();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(holder), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Lumivex, SettingsInTheWayTest,
                         ::testing::Values(InTheWay::FileForTheFolder, InTheWay::FolderForTheFile),
                         [](const auto& param) {
                             return std::string(param.param == InTheWay::FileForTheFolder ? "FileForTheFolder"
                                                                                          : "FolderForTheFile");
                         });

}  // namespace
}  // namespace lumivex::e2e
