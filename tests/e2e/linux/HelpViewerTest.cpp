// Help on Linux: the manual's first HTML page, opened with the desktop's opener found on an
// absolute folder of PATH; one viewer at a time, and at the end the viewer with the help title is
// asked to close. A stand-in opener records what it was asked to open.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include <fstream>
#include <sstream>

#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

namespace fs = std::filesystem;

class HelpViewerTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        work_ = std::make_unique<TempDir>("lumivex-help");
        fs::create_directories(Bin());
        fs::create_directories(Cwd());
        // The opener the program must use, and one in the current directory it must never run.
        fs::create_symlink(LUMIVEX_STANDIN_VIEWER, Bin() / "xdg-open");
        fs::create_symlink(LUMIVEX_STANDIN_VIEWER, Cwd() / "xdg-open");
    }
    fs::path Bin() const { return work_->Path() / "bin"; }
    fs::path Cwd() const { return work_->Path() / "cwd"; }
    fs::path RecordFile() const { return work_->Path() / "opened.txt"; }
    std::vector<std::string> Recorded() const {
        std::ifstream in(RecordFile());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // PATH: the current directory three ways ("." , an empty entry, a relative folder) before the
    // absolute folder that holds the opener.
    void LaunchWithOpener(const std::string& path, const std::string& viewerTitle = {}) {
        Process::Env env{{"PATH", path}, {"LUMIVEX_VIEWER_RECORD", RecordFile().string()}};
        if (!viewerTitle.empty()) env.push_back({"LUMIVEX_VIEWER_TITLE", viewerTitle});
        app_ = Launch("lumivex", env, {}, Cwd());
        ASSERT_TRUE(WaitUntil([&] { return MainViewable(); })) << "no main window; log " << app_->Log();
    }
    // A menu command by its mnemonic; returns once the menu has gone. A right-click that comes
    // while the menu closed just before is still being taken down can be swallowed by it: click
    // again until the menu shows.
    void Command(unsigned long keysym) {
        ::Window menu = 0;
        for (int attempt = 0; attempt < 5 && menu == 0; ++attempt) menu = OpenPopupMenu(2s);
        ASSERT_NE(menu, 0u) << "no popup menu for " << keysym;
        In().Key(keysym);
        ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), menu); })) << "the menu stayed open";
    }
    void Help() { Command(XK_h); }
    // The help item; then the version dialog opened and closed, so that the program has certainly
    // handled the help command when this returns (for a help command that shows nothing new).
    void HelpAndSettle() {
        Help();
        if (HasFatalFailure()) return;
        Command(XK_v);
        if (HasFatalFailure()) return;
        ::Window dialog = WaitForWindow(Dpy(), nullptr, text::VersionCaption);
        ASSERT_NE(dialog, 0u) << "the version dialog did not open";
        In().Key(XK_Return);  // its focused OK button
        ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); }));
    }
    static std::string FirstPage() {
        return (fs::path(LUMIVEX_PROGRAM).parent_path() / text::HelpPagesIndex).lexically_normal().string();
    }

    std::unique_ptr<TempDir> work_;
};

TEST_F(HelpViewerTest, OpensTheFirstPageOnceAndClosesItsViewerAtTheEnd) {
    LaunchWithOpener(".::cwd:" + Bin().string() + ":/usr/bin:/bin");
    if (HasFatalFailure()) return;
    Help();
    ASSERT_TRUE(WaitUntil([&] { return !Recorded().empty(); })) << "the opener was not started";
    EXPECT_EQ(Recorded(), (std::vector<std::string>{(Bin() / "xdg-open").string() + "\t" + FirstPage()}))
        << "not the absolute opener, or not the absolute first page";
    std::ifstream page(FirstPage());
    std::stringstream content;
    content << page.rdbuf();
    EXPECT_NE(content.str().find("charset=utf-8"), std::string::npos) << "no UTF-8 page at " << FirstPage();

    const ::Window viewer = WaitForWindow(Dpy(), nullptr, text::HelpWindowTitle);
    ASSERT_NE(viewer, 0u) << "the stand-in viewer's window did not appear";
    HelpAndSettle();
    if (HasFatalFailure()) return;
    EXPECT_EQ(Recorded().size(), 1u) << "help opened again while its viewer is open";

    EXPECT_EQ(CloseMainAndWait(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Recorded().size() == 2 && Recorded().back() == "closed"; }))
        << "the viewer was not asked to close";
    EXPECT_TRUE(WaitUntil([&] { return !WindowExists(Dpy(), viewer); }));
}

// A browser tab's window carries the page's title, never the help viewer's: the program finds no
// viewer of its own, so each help command opens the page again and nothing of the browser is
// closed at the end.
TEST_F(HelpViewerTest, ABrowserWindowIsNeverClosed) {
    const std::string browserTitle = "Lumivex について - Browser";
    LaunchWithOpener(Bin().string() + ":/usr/bin:/bin", browserTitle);
    if (HasFatalFailure()) return;
    Help();
    ASSERT_TRUE(WaitUntil([&] { return FindWindows(Dpy(), nullptr, browserTitle.c_str()).size() == 1; }));
    Help();
    ASSERT_TRUE(WaitUntil([&] { return FindWindows(Dpy(), nullptr, browserTitle.c_str()).size() == 2; }));
    EXPECT_EQ(Recorded().size(), 2u);
    EXPECT_EQ(CloseMainAndWait(), 0);
    EXPECT_EQ(FindWindows(Dpy(), nullptr, browserTitle.c_str()).size(), 2u);
    for (const std::string& line : Recorded()) EXPECT_NE(line, "closed");
}

// With an opener only in the current directory nothing is run, and the program goes on.
TEST_F(HelpViewerTest, AnOpenerInTheCurrentDirectoryNeverRuns) {
    fs::create_directories(work_->Path() / "empty");
    LaunchWithOpener(".:" + (work_->Path() / "empty").string() + "::cwd");
    if (HasFatalFailure()) return;
    HelpAndSettle();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Recorded().empty()) << "an opener from the current directory ran";
    EXPECT_TRUE(app_->Running());
    EXPECT_EQ(CloseMainAndWait(), 0);
}

}  // namespace
}  // namespace lumivex::e2e
