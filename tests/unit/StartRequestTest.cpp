// A start asked from outside the main window (lumivex --start, Lumivex.exe /start): what the running
// copy does in each state, what a second start does with it, and how the option is read.
#include <string>
#include <vector>

#include "core/Application.h"
#include "core/CommandLine.h"
#include "core/SettingDlg.h"
#include "core/VersionDlg.h"
#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

using Lines = std::vector<std::string>;

class StartRequest : public ProgramTest {
protected:
    // The request as a desktop delivers it; the answer it would send back.
    bool Request() {
        bool taken = false;
        Deliver(desk, StartRequestEvent{&taken});
        return taken;
    }
    bool Starting() const { return form->Tracking && desk.timerEnabled && !desk.mainVisible && desk.hooksInstalled == 2; }
};

// In each state the request is the button's start or nothing at all: no hook set twice, no window
// shown or hidden, no second timer.
TEST_F(StartRequest, TakenOnlyWhenIdle) {
    enum class From { Idle, Starting, Tracking, CapturePending };
    struct Case {
        const char* name;
        From from;
        bool taken;
    } cases[] = {
        {"idle: the button's start", From::Idle, true},
        {"starting (the delay runs)", From::Starting, false},
        {"tracking", From::Tracking, false},
        {"the capture's answer still to come", From::CapturePending, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (c.from == From::CapturePending) desk.captureResult = CaptureResult{CaptureState::Pending};
        Create();
        if (c.from != From::Idle) form->BTNstartClick();
        if (c.from == From::Tracking || c.from == From::CapturePending) form->TMmainTimer();
        desk.Clear();
        EXPECT_EQ(Request(), c.taken);
        if (c.taken) {
            EXPECT_EQ(desk.log, (Lines{"SetHook keyboard", "SetHook mouse", "SetMainVisible 0", "SetStartTimer 1 200"}));
            EXPECT_TRUE(Starting());
        } else {
            EXPECT_EQ(desk.log, Lines{}) << "nothing happens";
            EXPECT_TRUE(form->Tracking);
        }
    }
}

// A dialog or an error box of the program is open: the request is refused, and the program goes on
// as it was once the user has closed it.
TEST_F(StartRequest, RefusedWhileADialogOrAnErrorBoxIsOpen) {
    enum class Open { SettingDialog, VersionDialog, ErrorBox };
    struct Case {
        const char* name;
        Open open;
    } cases[] = {
        {"settings dialog", Open::SettingDialog},
        {"version dialog", Open::VersionDialog},
        {"error box (a refused hook)", Open::ErrorBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        std::vector<bool> answers;
        desk.onSettingDialog = [&](TSettingForm&) { answers.push_back(Request()); };
        desk.onVersionDialog = [&](TVersionForm&) { answers.push_back(Request()); };
        desk.onError = [&] { answers.push_back(Request()); };
        switch (c.open) {
        case Open::SettingDialog: form->PMIsettingClick(); break;
        case Open::VersionDialog: form->PMIversionClick(); break;
        case Open::ErrorBox:
            desk.refuseMouseHook = true;
            form->BTNstartClick();
            break;
        }
        EXPECT_EQ(answers, std::vector<bool>{false});
        EXPECT_FALSE(form->Tracking);
        EXPECT_EQ(desk.hooksInstalled, 0);
        EXPECT_TRUE(desk.mainVisible);
        EXPECT_EQ(ErrorBoxesOpen, 0) << "the box is counted only while open";
        // Closed again: the next request is taken.
        desk.refuseMouseHook = false;
        desk.onError = nullptr;
        EXPECT_TRUE(Request());
        EXPECT_TRUE(Starting());
    }
}

// Two requests in a row (two key presses, two processes): one start. After Esc the next one starts
// again, and the tick, the picture and Esc are the button's.
TEST_F(StartRequest, TakenOnceThenAgainAfterEsc) {
    Create();
    EXPECT_TRUE(Request());
    EXPECT_FALSE(Request());
    EXPECT_EQ(desk.Count("SetHook"), 2u);
    EXPECT_EQ(desk.Count("SetStartTimer 1"), 1u);
    Deliver(desk, MainEvent::StartTimer);
    EXPECT_TRUE(desk.desktopVisible && desk.coordVisible);
    EXPECT_FALSE(Request());
    desk.Key(Key::Escape);
    EXPECT_FALSE(form->Tracking);
    EXPECT_TRUE(desk.mainVisible);
    EXPECT_EQ(desk.hooksInstalled, 0);
    EXPECT_TRUE(Request());
    EXPECT_EQ(desk.Count("SetHook"), 4u);
}

// A start the desktop cannot carry out is no start: the sender hears "not taken".
TEST_F(StartRequest, RefusedStartIsNotTaken) {
    struct Case {
        const char* name;
        bool refuseHook;
        std::optional<CaptureProblem> unavailable;
    } cases[] = {
        {"keyboard hook refused", true, std::nullopt},
        {"no way of capturing", false, CaptureProblem::NoWay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        desk.refuseKeyboardHook = c.refuseHook;
        desk.captureUnavailable = c.unavailable;
        Create();
        EXPECT_FALSE(Request());
        EXPECT_FALSE(form->Tracking);
        EXPECT_TRUE(desk.mainVisible);
        EXPECT_EQ(desk.errors.size(), 1u) << "the user is told why, as for the button";
    }
}

TEST_F(StartRequest, NoMainWindowYetIsNotTaken) {
    EXPECT_FALSE(Request());
    EXPECT_TRUE(desk.log.empty());
}

class StartLaunch : public ProgramTest {
protected:
    void ConfigureDesktop() override {
        ProgramTest::ConfigureDesktop();
        desk.quiet = {"VirtualScreen", "EnumDisplayMonitors", "SetCoord", "SetDesktop", "SetMainWindowPos",
                      "CreateCoord", "CreateDesktop", "DestroyCoord", "DestroyDesktop", "ReadSettingsFile",
                      "WriteSettingsFile", "FocusedWindow", "HideCoord", "HideDesktop"};
    }
};

// With a copy running, --start hands over and ends: 0 when the running copy took the start, -1 when
// it did not; it never looks for the running window or brings it forward.
TEST_F(StartLaunch, SecondStartHandsOverAndEndsWithTheAnswer) {
    struct Case {
        const char* name;
        InstanceLock lock;
        bool taken;
        int exit;
        Lines log;
    } cases[] = {
        {"taken", {LockHandle{0x11}, LockState::HeldElsewhere}, true, ExitNormal,
         {"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC", "CloseInstanceLock 17", "HandOverStart"}},
        {"busy or out of reach", {LockHandle{0x11}, LockState::HeldElsewhere}, false, ExitSecondInstance,
         {"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC", "CloseInstanceLock 17", "HandOverStart"}},
        {"lock not made", {nullptr, LockState::Failed}, true, ExitNormal,
         {"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC", "HandOverStart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        desk.instanceLock = c.lock;
        desk.handOverTaken = c.taken;
        desk.windows["Lumivex"] = WindowHandle{0x50};
        EXPECT_EQ(RunApplication(desk, Launch::Start), c.exit);
        EXPECT_EQ(desk.log, c.log);
    }
}

// With none running, the program starts and the request waits for the loop: the main window is
// shown first, then hidden by the start; Esc brings it back.
TEST_F(StartLaunch, FirstStartTracksOnceTheMainWindowIsThere) {
    bool trackingInLoop = false, mainBackAfterEsc = false;
    desk.onMessageLoop = [&] {
        trackingInLoop = MainForm != nullptr && MainForm->Tracking && desk.timerEnabled && !desk.mainVisible;
        Deliver(desk, MainEvent::StartTimer);
        desk.Key(Key::Escape);
        mainBackAfterEsc = desk.mainVisible && !MainForm->Tracking;
        MainForm->PMIexitClick();
    };
    EXPECT_EQ(RunApplication(desk, Launch::Start), ExitNormal);
    EXPECT_TRUE(trackingInLoop);
    EXPECT_TRUE(mainBackAfterEsc);
    const Lines head{"AcquireInstanceLock Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC",
                     "InitializeApplication Lumivex",
                     "CreateMainWindow",
                     "PostStartRequest",
                     "RunMessageLoop",
                     "SetHook keyboard",
                     "SetHook mouse",
                     "SetMainVisible 0",
                     "SetStartTimer 1 200"};
    ASSERT_GE(desk.log.size(), head.size());
    EXPECT_EQ(Lines(desk.log.begin(), desk.log.begin() + head.size()), head);
    EXPECT_EQ(desk.Count("FindTopLevelWindow"), 0u);
}

TEST(CommandLine, Options) {
    struct Case {
        const char* name;
        OptionStyle style;
        std::vector<std::string> args;
        Launch launch;
        bool help;
        std::vector<std::string> unknown;
    } cases[] = {
        {"none", OptionStyle::Linux, {}, Launch::Plain, false, {}},
        {"linux --start", OptionStyle::Linux, {"--start"}, Launch::Start, false, {}},
        {"linux --help", OptionStyle::Linux, {"--help"}, Launch::Plain, true, {}},
        {"linux: Windows spellings and other cases are unknown", OptionStyle::Linux,
         {"/start", "-start", "--START", "--start=1", ""}, Launch::Plain, false,
         {"/start", "-start", "--START", "--start=1", ""}},
        {"linux: unknown ones change nothing else", OptionStyle::Linux, {"-x", "--start", "file"}, Launch::Start, false,
         {"-x", "file"}},
        {"windows /start", OptionStyle::Windows, {"/start"}, Launch::Start, false, {}},
        {"windows -start", OptionStyle::Windows, {"-start"}, Launch::Start, false, {}},
        {"windows --start", OptionStyle::Windows, {"--start"}, Launch::Start, false, {}},
        {"windows: any case", OptionStyle::Windows, {"/START"}, Launch::Start, false, {}},
        {"windows: anything else is ignored", OptionStyle::Windows, {"/s", "/starts", "--help", "start", "/start:x"},
         Launch::Plain, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = ParseCommandLine(c.args, c.style);
        EXPECT_EQ(line.launch, c.launch);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.unknown, c.unknown);
    }
}

}  // namespace
}  // namespace lumivex::test
