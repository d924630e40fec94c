#include <stdexcept>

#include "core/Application.h"
#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

using Lines = std::vector<std::string>;

class Startup : public ProgramTest {
protected:
    void ConfigureDesktop() override {
        ProgramTest::ConfigureDesktop();
        desk.quiet = {"VirtualScreen", "EnumDisplayMonitors", "SetCoord", "SetDesktop", "SetMainWindowPos",
                      "CreateCoord", "CreateDesktop", "DestroyCoord", "DestroyDesktop", "FindTopLevelWindow * ",
                      "ReadSettingsFile", "WriteSettingsFile"};
    }
};

TEST_F(Startup, SecondInstanceBringsTheFirstForwardAndEnds) {
    struct Case {
        const char* name;
        InstanceLock lock;
        bool running;
        Lines log;
    } cases[] = {
        {"name taken", {LockHandle{0x11}, LockState::HeldElsewhere}, true,
         {"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC", "CloseInstanceLock 17",
          "FindTopLevelWindow TMainForm Lumivex", "SetForegroundWindow 80"}},
        {"creation refused, no handle", {nullptr, LockState::Failed}, true,
         {"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC", "FindTopLevelWindow TMainForm Lumivex",
          "SetForegroundWindow 80"}},
        {"no running window", {LockHandle{0x11}, LockState::HeldElsewhere}, false,
         {"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC", "CloseInstanceLock 17",
          "FindTopLevelWindow TMainForm Lumivex"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        desk.instanceLock = c.lock;
        if (c.running) desk.windows["Lumivex"] = WindowHandle{0x50};
        EXPECT_EQ(RunApplication(desk), -1);
        EXPECT_EQ(desk.log, c.log) << "no application, no window";
    }
}

TEST_F(Startup, FirstInstanceRunsTheLoopThenReleasesTheName) {
    desk.onMessageLoop = [&] {
        EXPECT_NE(MainForm, nullptr);
        EXPECT_NE(CoordForm, nullptr);
        MainForm->PMIexitClick();
    };
    EXPECT_EQ(RunApplication(desk), 0);
    EXPECT_EQ(desk.log, (Lines{"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC",
                               "InitializeApplication Lumivex", "CreateMainWindow", "RunMessageLoop", "CloseMainWindow",
                               "ReleaseInstanceLock 17", "CloseInstanceLock 17"}));
    EXPECT_EQ(MainForm, nullptr) << "the main window is gone after the entry returns";
}

// Without a reachable window system nothing can be shown: the desktop says why on its error
// stream, the name is given back for the next start, and the exit code says it failed.
TEST_F(Startup, NoDisplayEndsWithOneAndGivesTheNameBack) {
    desk.noDisplay = true;
    desk.onMessageLoop = [] { ADD_FAILURE() << "the loop ran"; };
    EXPECT_EQ(RunApplication(desk), ExitNoDesktop);
    EXPECT_EQ(ExitNoDesktop, 1);
    EXPECT_EQ(desk.log, (Lines{"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC",
                               "InitializeApplication Lumivex", "ReleaseInstanceLock 17", "CloseInstanceLock 17"}));
    EXPECT_TRUE(desk.errors.empty()) << "no error box without a display";
    EXPECT_EQ(MainForm, nullptr);
}

TEST_F(Startup, EscapedExceptionsAreShownAndTheExitCodeIsZero) {
    struct Case {
        const char* name;
        std::function<void()> loop;
        const char* shown;
    } cases[] = {
        {"exception object", [] { throw std::runtime_error("boom"); }, "boom"},
        {"foreign throw", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        desk.onMessageLoop = c.loop;
        EXPECT_EQ(RunApplication(desk), 0);
        EXPECT_EQ(desk.errors, (Lines{c.shown}));
        EXPECT_EQ(desk.Count("ReleaseInstanceLock"), 0u) << "the system frees it with the process";
    }
}

TEST(Guarded, ShowsTheMessageAndGoesOn) {
    FakeDesktop desk;
    bool after = false;
    Guarded(desk, [] { throw std::logic_error("x"); });
    Guarded(desk, [] { throw "not an exception"; });
    Guarded(desk, [&] { after = true; });
    EXPECT_EQ(desk.errors, (Lines{"x", ""}));
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace lumivex::test
