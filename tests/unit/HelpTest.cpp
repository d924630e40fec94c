// Where help is opened from, and the viewer process handle each launch leaves.
#include "ProgramFixture.h"
#include "core/Texts.h"

namespace lumivex::test {
namespace {

using Lines = std::vector<std::string>;

class HelpLaunch : public ProgramTest {};

// Always from the program's own folder, never the current directory: the compiled help beside the
// program, or the first of the HTML pages installed with it (bin/ beside share/).
TEST_F(HelpLaunch, OpensTheManualFromTheProgramsFolder) {
    struct Case {
        HelpKind kind;
        const char* exe;
        const char* opened;
    } cases[] = {
        {HelpKind::Compiled, "C:\\Tools\\Lumivex.exe", "C:\\Tools\\Lumivex.chm"},
        {HelpKind::Pages, "/usr/bin/lumivex", "/usr/bin/../share/lumivex/help/index.htm"},
        {HelpKind::Pages, "/home/u/build/bin/lumivex", "/home/u/build/bin/../share/lumivex/help/index.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        ResetProgramState();
        desk.helpKind = c.kind;
        desk.exePath = c.exe;
        Create();
        form->PMIhelpClick();
        EXPECT_EQ(desk.log, (Lines{"FindTopLevelWindow * Lumivex ヘルプ", std::string("ShellOpen ") + c.opened}));
        form.reset();
    }
}

// The handle of the last launch is given back when a new launch replaces the record (whether or
// not that one starts a viewer) and when the program ends; nothing else is closed.
TEST_F(HelpLaunch, EachViewerHandleIsGivenBackOnce) {
    Create();
    form->PMIhelpClick();  // viewer 0x77
    EXPECT_EQ(desk.Count("CloseProcessHandle"), 0u) << "nothing to give back on the first launch";

    desk.windows[text::HelpWindowTitle] = WindowHandle{0x99};
    form->PMIhelpClick();  // the viewer is open: no launch, the handle stays
    EXPECT_EQ(desk.Count("CloseProcessHandle"), 0u);
    desk.windows.clear();  // the user closed it

    desk.Clear();
    desk.shellOpenResult = ProcessHandle{0x78};
    form->PMIhelpClick();
    EXPECT_EQ(desk.log, (Lines{"FindTopLevelWindow * Lumivex ヘルプ", "CloseProcessHandle 119", "ShellOpen /opt/lumivex/Lumivex.chm"}));

    desk.Clear();
    desk.shellOpenResult = nullptr;  // this launch starts no viewer
    form->PMIhelpClick();
    EXPECT_EQ(desk.Count("CloseProcessHandle 120"), 1u);
    EXPECT_EQ(HelpLaunchInfo.hProcess, nullptr);
    desk.Clear();
    form->CloseHelpViewer();
    EXPECT_TRUE(desk.log.empty()) << "no viewer of ours: nothing to close";

    desk.shellOpenResult = ProcessHandle{0x79};
    form->PMIhelpClick();
    desk.Clear();
    form->CloseHelpViewer();  // the viewer window is gone already: its handle still goes
    EXPECT_EQ(desk.log, (Lines{"FindTopLevelWindow * Lumivex ヘルプ", "CloseProcessHandle 121"}));
    EXPECT_EQ(HelpLaunchInfo.hProcess, nullptr);
}

}  // namespace
}  // namespace lumivex::test
