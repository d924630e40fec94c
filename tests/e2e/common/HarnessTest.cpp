// The harness on a bare server: monitors, pixels, input and PNG files, so that a failure of a
// program test is never a failure of the harness in disguise.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "E2eHarness.h"

namespace lumivex::e2e {
namespace {

TEST(Harness, TwoMonitorServerReportsExactlyTheRequestedMonitors) {
    // The monitors are expected in the requested order, edge to edge: the second starts at x 1280,
    // where the first ends.
    XServer x(XServer::TwoMonitors());
    auto monitors = x.Monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].bounds, (Geometry{0, 0, 1280, 800}));
    EXPECT_EQ(monitors[1].bounds, (Geometry{1280, 0, 1024, 768}));
    // The X screen spans both monitors: 1280 + 1024 = 2304 wide, and as high as the taller of 800
    // and 768.
    EXPECT_EQ(DisplayWidth(x.Dpy(), 0), 2304);
    EXPECT_EQ(DisplayHeight(x.Dpy(), 0), 800);
}

TEST(Harness, ServersRunSideBySideOnDifferentDisplays) {
    // Both objects live to the end of the test, so the names are compared while both servers run.
    XServer a({});
    XServer b({});
    EXPECT_NE(a.DisplayName(), b.DisplayName());
}

TEST(Harness, WindowLookupGeometryPixelsAndColourChange) {
    XServer x({});
    TestWindow w(x.DisplayName(), {100, 50, 40, 30}, 0x204080);
    w.Map();
    // Each search term is tried alone, with nullptr for the one left open, and then both together:
    // one that matches is not enough, and the result is 0.
    EXPECT_EQ(FindWindow(x.Dpy(), "E2eTestWindow", nullptr), w.Id());
    EXPECT_EQ(FindWindow(x.Dpy(), nullptr, "E2eTestWindow"), w.Id());
    EXPECT_EQ(FindWindow(x.Dpy(), "E2eTestWindow", "other title"), 0u);
    EXPECT_EQ(RootGeometry(x.Dpy(), w.Id()), (Geometry{100, 50, 40, 30}));

    Image shot = GrabRoot(x.Dpy());
    EXPECT_EQ(CountNot(shot, {100, 50, 40, 30}, Rgb::From(0x204080)), 0);
    // Column 99 lies just left of the window, so a grab shifted by one pixel would show here.
    EXPECT_NE(shot.At(99, 50), Rgb::From(0x204080));
    w.SetColour(0xC01020);
    // A grabbed region has coordinates of its own: the window's corner at (100, 50) on the root is
    // (0, 0) in this image.
    EXPECT_EQ(CountNot(GrabRoot(x.Dpy(), {100, 50, 40, 30}), {0, 0, 40, 30}, Rgb::From(0xC01020)), 0);
}

TEST(Harness, MapWatcherSeesMapsAndUnmapsInOrderFromItsStart) {
    XServer x({});
    TestWindow before(x.DisplayName(), {0, 0, 10, 10}, 0x000080);
    // Mapped before the watcher starts, so this map must stay out of the changes, while the later
    // unmap of the same window must be in them.
    before.Map();
    MapWatcher watcher(x.DisplayName());
    EXPECT_TRUE(watcher.Changes().empty());
    ::Window later = 0;
    {
        TestWindow after(x.DisplayName(), {20, 0, 10, 10}, 0x008000);
        after.Map();
        later = after.Id();
    }  // its connection closes: unmapped with it
    // Both changes of the inner window have to be in before the next unmap is sent. The two come
    // over different connections, and without this wait their order would not be fixed.
    ASSERT_TRUE(WaitUntil([&] { return watcher.Changes().size() == 2; }));
    XUnmapWindow(x.Dpy(), before.Id());
    XSync(x.Dpy(), False);
    EXPECT_TRUE(WaitUntil([&] { return watcher.Changes().size() == 3; }));
    EXPECT_EQ(watcher.Changes(),
              (std::vector<MapWatcher::Change>{{later, true}, {later, false}, {before.Id(), false}}));
    // Mapped() still names the window that has gone again, and leaves out the one that was mapped
    // before the watcher started.
    EXPECT_EQ(watcher.Mapped(), std::vector<::Window>{later});
}

TEST(Harness, XTestInputReachesTheFocusedWindowWithRootPositions) {
    XServer x({});
    TestWindow w(x.DisplayName(), {10, 10, 200, 100}, 0x808080);
    w.Map();
    // Key events go to the window with the focus, wherever the pointer is; the click below needs
    // the pointer inside the window instead.
    w.Focus();
    Input in(x.Dpy());
    in.Key(XK_a);
    in.Click(60, 70, 3);
    EXPECT_TRUE(w.WaitForEvent([](const auto& e) { return e.type == KeyPress && e.keysym == XK_a; }));
    // The window starts at (10, 10), so the click is at (50, 60) within it. Expecting (60, 70)
    // proves that the events carry root positions.
    EXPECT_TRUE(w.WaitForEvent([](const auto& e) {
        return e.type == ButtonRelease && e.button == 3 && e.x == 60 && e.y == 70;
    }));
    EXPECT_EQ(in.Pointer(), std::make_pair(60, 70));
}

TEST(Harness, PngRoundTrip) {
    Image img;
    img.width = 3;
    img.height = 2;
    // Six different colours in an image that is not square, so that swapped channels, rows or
    // sides show up as differences.
    img.pixels = {{1, 2, 3}, {255, 0, 128}, {9, 9, 9}, {0, 0, 0}, {255, 255, 255}, {40, 50, 60}};
    TempDir dir;
    ASSERT_TRUE(SavePng(img, dir.Path() / "a.png"));
    auto back = LoadPng(dir.Path() / "a.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 3);
    // CountDifferent gives -1 for unequal sizes, so 0 confirms the height as well.
    EXPECT_EQ(CountDifferent(img, *back), 0);
}

TEST(Harness, ProcessExitCodeAndKill) {
    TempDir dir;
    Process::Options how;
    how.log = dir.Path() / "log";
    Process ok({"sh", "-c", "exit 7"}, how);
    EXPECT_EQ(ok.WaitExit(), 7);
    // Kill takes a different way for each: SIGTERM to the group first, or SIGKILL to the single
    // process at once.
    for (bool group : {true, false}) {
        SCOPED_TRACE(group ? "own group" : "by pid");
        how.group = group;
        Process sleeper({"sleep", "60"}, how);
        EXPECT_TRUE(sleeper.Running());
        const pid_t pid = sleeper.Pid();
        sleeper.Kill();
        EXPECT_FALSE(sleeper.Running());
        // Signal 0 sends nothing and only asks whether the pid exists. It still succeeds for a
        // zombie, so a failure shows that Kill has also waited for the child.
        EXPECT_NE(kill(pid, 0), 0);  // reaped and gone
    }
}

// What the Wine tests rely on: the environment merged over this process's own, the working
// folder, a conversation through pipes, and the search for processes by command and variable.
TEST(Harness, ProcessEnvironmentFolderPipesAndSearch) {
    TempDir dir;
    Process::Options how;
    how.env = {{"LUMIVEX_E2E_MARK", dir.Path().string()}, {"HOME", "/nowhere"}};
    how.cwd = dir.Path();
    how.pipes = true;
    // HOME shows that a given value replaces the inherited one, and PATH, which is not given, that
    // the rest is inherited. The final exec puts sleep in the shell's place under the same pid, so
    // the search below expects exactly one process, shell.Pid().
    Process shell({"sh", "-c", "echo \"$LUMIVEX_E2E_MARK $HOME $(pwd) ${PATH:+path}\"; read line; echo \"got $line\"; "
                   "exec sleep 60"},
                  how);
    EXPECT_EQ(shell.ReadLine(), dir.Path().string() + " /nowhere " + dir.Path().string() + " path");
    EXPECT_TRUE(shell.WriteLine("hello"));
    EXPECT_EQ(shell.ReadLine(), "got hello");
    const std::string mark = "LUMIVEX_E2E_MARK=" + dir.Path().string();
    EXPECT_TRUE(WaitUntil([&] { return FindProcesses("sleep", mark) == std::vector<pid_t>{shell.Pid()}; }));
    EXPECT_TRUE(FindProcesses("sleep", mark + "x").empty());
    shell.Kill();
    EXPECT_TRUE(FindProcesses("sleep", mark).empty());
}

}  // namespace
}  // namespace lumivex::e2e
