/*
 * Drives the main form from construction through creation and commands to closing, against a fake
 * desktop that logs each call as a line of text. Comparing whole logs pins the order of the calls
 * as well as their arguments. Clear empties the log, so a test sees just the calls of the step
 * that follows it.
 */
#include <fstream>
#include <stdexcept>

#include "ProgramFixture.h"
#include "core/Texts.h"

namespace lumivex::test {
namespace {

using Lines = std::vector<std::string>;

class Lifecycle : public ProgramTest {};

// The virtual screen has to be read first because its rectangle is what the monitor enumeration is
// given.
TEST_F(Lifecycle, ConstructionReadsTheScreenThenTheMonitors) {
    desk.virtualScreen = {-1280, -100, 640, 1080};
    desk.monitors = {{MonitorHandle{1}, {0, 0, 1920, 1080}}, {MonitorHandle{2}, {-1280, -100, 0, 924}}};
    TMainForm f(desk);
    EXPECT_EQ(MainForm, &f);
    EXPECT_EQ(desk.log, (Lines{"CreateMainWindow", "VirtualScreen",
                               "EnumDisplayMonitors -1280 -100 640 1080"}));
    EXPECT_EQ(f.VirtualRect, (Rect{-1280, -100, 640, 1080}));
    EXPECT_EQ(f.MonitorCount, 2);
    EXPECT_EQ(f.Monitors[1].Bounds, (Rect{-1280, -100, 0, 924}));
    EXPECT_EQ(f.ExeName, "/opt/lumivex/lumivex");
    EXPECT_EQ(f.ExeDir, "/opt/lumivex/");
    EXPECT_FALSE(f.Tracking);
    EXPECT_EQ(f.DisplayOffset, (Point{0, 0})) << "nothing loaded before the creation event";
}

// The virtual screen reaches from -1280 to 640 and from -100 to 1080, so the snapshot window is
// 1920 by 1180. SnapshotRect counts from the window's own corner and starts at 0, 0, while the
// window's geometry keeps the negative screen coordinates.
TEST_F(Lifecycle, FormCreateLoadsSettingsThenMakesBothWindowsHidden) {
    desk.virtualScreen = {-1280, -100, 640, 1080};
    TMainForm f(desk);
    desk.Clear();
    f.FormCreate();
    EXPECT_EQ(desk.log, (Lines{"ReadSettingsFile " + dir.Dir() + "Lumivex.ini", "SetMainWindowPos 0 0",
                               "CreateCoordWindow", "SetCoordGeometry 0 0 68 34",
                               "SetCoordGeometry 0 0 68 17", "CreateDesktopWindow 1920 1180",
                               "SetDesktopGeometry -1280 -100 640 1080"}));
    EXPECT_EQ(f.DisplayOffset, (Point{10, 10}));
    ASSERT_NE(CoordForm, nullptr);
    ASSERT_NE(DesktopForm, nullptr);
    EXPECT_FALSE(CoordForm->Visible());
    EXPECT_FALSE(DesktopForm->Visible());
    EXPECT_EQ(DesktopForm->SnapshotRect, (Rect{0, 0, 1920, 1180}));
    f.FormClose();
}

// The settings are written after windows and hooks are gone, and the help viewer comes last. Its
// handle 0x99 is logged in decimal, as 153.
TEST_F(Lifecycle, FormCloseDestroysWindowsRemovesHooksSavesThenClosesHelp) {
    Create();
    form->PMIhelpClick();  // the viewer 0x99, still open at the end
    form->BTNstartClick();  // tracking (Starting) when the window closes
    desk.Clear();
    form->FormClose();
    EXPECT_EQ(desk.log, (Lines{"DestroyCoordWindow", "DestroyDesktopWindow", "SetStartTimer 0 200", "Unhook 256",
                               "Unhook 512", "WriteSettingsFile " + dir.Dir() + "Lumivex.ini",
                               "FindHelpViewer", "CloseHelpViewer 153"}));
    EXPECT_EQ(CoordForm, nullptr);
    EXPECT_EQ(DesktopForm, nullptr);
    EXPECT_EQ(KeyboardHook, nullptr);
    EXPECT_EQ(MouseHook, nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Lumivex.ini"));
}

// The coordinate window is made first, so a failure of the second one leaves the form half built.
// FormClose must then destroy the one that exists and skip the null one.
TEST_F(Lifecycle, FormCloseToleratesAWindowThatWasNeverMade) {
    desk.desktopWindowFails = true;
    form = std::make_unique<TMainForm>(desk);
    EXPECT_THROW(form->FormCreate(), std::runtime_error);
    EXPECT_NE(CoordForm, nullptr);
    EXPECT_EQ(DesktopForm, nullptr);
    desk.Clear();
    form->FormClose();
    EXPECT_EQ(desk.Count("DestroyCoordWindow"), 1u);
    EXPECT_EQ(desk.Count("DestroyDesktopWindow"), 0u);
    EXPECT_EQ(desk.Count("Unhook"), 0u) << "no hooks were installed";
    EXPECT_EQ(CoordForm, nullptr);
}

TEST_F(Lifecycle, FailedSaveAtCloseIsShownAndTheCloseGoesOn) {
    // A settings folder below a plain file can never be created, whoever runs the test.
    std::ofstream(dir.Path() / "file") << "x";
    // The save at closing needs a folder here, and "file" is no directory, so the write fails.
    desk.settingsDir = (dir.Path() / "file").string() + "/";
    Create();
    form->PMIhelpClick();
    desk.Clear();
    form->FormClose();
    ASSERT_EQ(desk.errors.size(), 1u);
    EXPECT_EQ(desk.errors[0], (dir.Path() / "file").string() + "/Lumivex.ini に書き込めません");
    EXPECT_TRUE(desk.Has("CloseHelpViewer 153")) << "the help viewer is still closed";
}

// By now FormClose has set both window pointers to null, so the tick must get by without them.
TEST_F(Lifecycle, PendingTickAfterCloseTouchesNoWindow) {
    Create();
    form->BTNstartClick();
    form->FormClose();
    desk.Clear();
    form->TMmainTimer();  // a tick already queued by the system
    EXPECT_EQ(desk.Count("Show"), 0u);
}

TEST_F(Lifecycle, CommandsMakeTheirOneCall) {
    Create();
    form->PMIhelpClick();
    EXPECT_EQ(desk.Count("OpenHelpViewer"), 1u);
    form->PMIsettingClick();
    EXPECT_EQ(desk.Count("RunSettingDialog"), 1u);
    form->PMIversionClick();
    EXPECT_EQ(desk.Count("RunVersionDialog"), 1u);
    // Emptied so that the first line in the log is the exit command's own call.
    desk.Clear();
    form->PMIexitClick();
    // The close handler has already run when PMIexitClick returns, which is why CoordForm can be
    // checked at once.
    EXPECT_EQ(desk.log.front(), "CloseMainWindow");
    EXPECT_EQ(CoordForm, nullptr) << "exit closes exactly as the close box";
}

}  // namespace
}  // namespace lumivex::test
