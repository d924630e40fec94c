// Help: where the manual is opened from, one viewer at a time, and the close at the end of only a
// viewer this program opened.
#include "ProgramFixture.h"

#include <functional>

namespace lumivex::test {
namespace {

using Lines = std::vector<std::string>;

class Help : public ProgramTest {};

// Always from the program's own folder, never the current directory: the compiled help beside the
// program, or the contents file of the HTML pages installed with it (bin/ beside share/).
TEST_F(Help, OpensTheManualFromTheProgramsFolder) {
    struct Case {
        const char* document;
        const char* separators;
        const char* exe;
        const char* opened;
    } cases[] = {
        {"Lumivex.chm", "\\/:", "C:\\Tools\\Lumivex.exe", "C:\\Tools\\Lumivex.chm"},
        {"Lumivex.chm", "\\/:", "D:Lumivex.exe", "D:Lumivex.chm"},
        {"../share/lumivex/help/Lumivex.hhc", "/", "/usr/bin/lumivex", "/usr/bin/../share/lumivex/help/Lumivex.hhc"},
        {"../share/lumivex/help/Lumivex.hhc", "/", "/home/u:v/build/bin/lumivex",
         "/home/u:v/build/bin/../share/lumivex/help/Lumivex.hhc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        Fresh();
        desk.helpDocument = c.document;
        desk.pathSeparators = c.separators;
        desk.exePath = c.exe;
        Create();
        form->PMIhelpClick();
        EXPECT_EQ(desk.log, (Lines{"FindHelpViewer", std::string("OpenHelpViewer ") + c.opened}));
    }
}

// While a viewer is open the help command only looks: nothing is opened, raised or activated,
// whoever opened it. Once it is closed, the next command opens one again.
TEST_F(Help, AnOpenViewerIsLeftAsItIs) {
    Create();
    form->PMIhelpClick();
    ASSERT_EQ(desk.helpViewer, WindowHandle{0x99});
    desk.Clear();
    form->PMIhelpClick();
    EXPECT_EQ(desk.log, (Lines{"FindHelpViewer"}));

    desk.helpViewer = nullptr;  // the user closed it
    desk.Clear();
    form->PMIhelpClick();
    EXPECT_EQ(desk.log, (Lines{"FindHelpViewer", "OpenHelpViewer /opt/lumivex/Lumivex.chm"}));
}

// At the end the viewer window is asked to close only when this program opened one (the last
// launch's hProcess, as the desktop filled it); the request goes to the viewer open then, whoever
// opened it (on Windows: the window with the title).
TEST_F(Help, AtTheEndOnlyAViewerThisProgramOpenedIsClosed) {
    struct Case {
        const char* name;
        std::function<void()> before;
        ProcessHandle sign;
        Lines atClose;
    } cases[] = {
        {"opened and still open", [this] { form->PMIhelpClick(); }, ProcessHandle{0x77},
         {"FindHelpViewer", "CloseHelpViewer 153"}},
        {"opened, then closed by the user",
         [this] {
             form->PMIhelpClick();
             desk.helpViewer = nullptr;
         },
         ProcessHandle{0x77}, {"FindHelpViewer"}},
        {"open elsewhere before the first command",
         [this] {
             desk.helpViewer = WindowHandle{0x55};
             form->PMIhelpClick();
         },
         nullptr, {}},
        {"opened, closed, then opened elsewhere",
         [this] {
             form->PMIhelpClick();
             desk.helpViewer = WindowHandle{0x55};
         },
         ProcessHandle{0x77}, {"FindHelpViewer", "CloseHelpViewer 85"}},
        {"a later launch replaces the handle",
         [this] {
             form->PMIhelpClick();
             desk.helpViewer = nullptr;
             desk.openedProcess = ProcessHandle{0x78};
             form->PMIhelpClick();
         },
         ProcessHandle{0x78}, {"FindHelpViewer", "CloseHelpViewer 153"}},
        {"a later opening that failed clears the sign",
         [this] {
             form->PMIhelpClick();
             desk.helpViewer = nullptr;
             desk.helpOpens = false;  // the help file was removed meanwhile
             form->PMIhelpClick();
             desk.helpViewer = WindowHandle{0x55};  // opened by hand later
         },
         nullptr, {}},
        {"never opened", [] {}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        c.before();
        EXPECT_EQ(HelpLaunchInfo.hProcess, c.sign);
        desk.Clear();
        form->CloseHelpViewer();
        EXPECT_EQ(desk.log, c.atClose);
    }
}

}  // namespace
}  // namespace lumivex::test
