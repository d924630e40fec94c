// The version dialog and the help viewer, opened from the popup menu.
#include <X11/keysym.h>

#include <algorithm>
#include <functional>

#include "core/Layout.h"
#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

using VersionDialogTest = LumivexWineTest;

// The application picture as the program's own decoder reads it.
std::optional<e2e::Image> AppPicture() { return e2e::LoadPng(LUMIVEX_APP_PICTURE); }

// The picture is the application picture pixel for pixel; OK, Enter, Space and the system close
// command close the dialog, Esc does not; each opening builds a new dialog.
TEST_F(VersionDialogTest, ShowsThePictureAndClosesWithOkEnterSpaceAndCloseButNotEsc) {
    auto expected = AppPicture();
    // The dialog is centred on the main window: keep both on the screen.
    WriteIni("[Form]\r\nLeft=400\r\nTop=300\r\n");
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    struct Way {
        const char* what;
        std::function<void(uintptr_t)> close;
    };
    const Way ways[] = {
        {"OK button", [&](uintptr_t dlg) { ClickControl(dlg, text::ButtonOk); }},
        {"Enter", [&](uintptr_t) { input_->Key(XK_Return); }},
        {"Space", [&](uintptr_t) { input_->Key(XK_space); }},
        {"close command", [&](uintptr_t) { input_->Chord({XK_Alt_L}, XK_F4); }},
    };
    bool first = true;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        MenuCommand(main->hwnd, XK_v);
        auto dlg = WaitWindow("", text::VersionCaption, true);
        ASSERT_TRUE(dlg) << "no dialog titled " << text::VersionCaption;
        EXPECT_EQ(dlg->owner, main->hwnd);
        EXPECT_FALSE(probe_->Window(main->hwnd)->enabled);
        if (first) {
            first = false;
            // Centred on the main window.
            EXPECT_NEAR(dlg->rect.left + dlg->rect.right, main->rect.left + main->rect.right, 2);
            EXPECT_NEAR(dlg->rect.top + dlg->rect.bottom, main->rect.top + main->rect.bottom, 2);
            for (const char* t : {text::VersionLine, text::RightsNotice, text::ButtonOk})
                EXPECT_TRUE(Control(dlg->hwnd, t)) << "no control shows " << t;
            Box client = probe_->ClientRect(dlg->hwnd);
            EXPECT_EQ(client.Width(), Scaled(layout::VersionClientWidth));
            EXPECT_EQ(client.Height(), Scaled(layout::VersionClientHeight));
            if (!expected) {
                ADD_FAILURE() << "cannot read the application picture " << LUMIVEX_APP_PICTURE;
            } else {
                ASSERT_EQ(expected->width, layout::Iapp.Width);
                ASSERT_GE(client.left, 0);
                ASSERT_GE(client.top, 0);
                const e2e::Geometry picture{client.left + Scaled(layout::Iapp.Left),
                                            client.top + Scaled(layout::Iapp.Top), expected->width, expected->height};
                // Shown, then painted: wait for the picture.
                e2e::Image shown;
                e2e::WaitUntil([&] {
                    return e2e::CountDifferent(shown = e2e::GrabRoot(x_->Dpy(), picture), *expected) == 0;
                });
                EXPECT_EQ(e2e::CountDifferent(shown, *expected), 0) << "the picture differs from Lumivex48.png";
            }
            Shot("version-dialog");
            // Esc must leave it open. A press on OK is the barrier: the dialog handles its input in
            // order, so once OK is pushed, the Esc has been handled. The pointer leaves OK before
            // the release, which then clicks nothing.
            auto ok = Control(dlg->hwnd, text::ButtonOk);
            ASSERT_TRUE(ok);
            input_->Key(XK_Escape);
            input_->MoveTo((ok->rect.left + ok->rect.right) / 2, (ok->rect.top + ok->rect.bottom) / 2);
            input_->ButtonDown(1);
            EXPECT_TRUE(e2e::WaitUntil([&] { return probe_->Pushed(ok->hwnd); }, kTimeout, 30ms))
                << "OK never went down";
            input_->MoveTo(client.left + 4, client.top + 4);
            input_->ButtonUp(1);
            EXPECT_EQ(probe_->TopLevel("", text::VersionCaption).size(), 1u) << "Esc closed the dialog";
        }
        way.close(dlg->hwnd);
        EXPECT_TRUE(WaitGone(text::VersionCaption)) << "the dialog stayed open";
        EXPECT_TRUE(e2e::WaitUntil([&] { return probe_->Window(main->hwnd)->enabled; }));
    }
}

// What MSAA tells a screen reader of the version dialog: the picture, which shows no text, is
// named for what it shows.
TEST_F(VersionDialogTest, ThePictureIsNamedForWhatItShows) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    MenuCommand(main->hwnd, XK_v);
    auto dlg = WaitWindow("", text::VersionCaption, true);
    ASSERT_TRUE(dlg) << "no dialog titled " << text::VersionCaption;
    const std::vector<MsaaObject> tree = probe_->Msaa(dlg->hwnd);
    ASSERT_FALSE(tree.empty()) << "no IAccessible for the dialog";
    std::string seen;
    for (const MsaaObject& o : tree) seen += std::to_string(o.depth) + " " + o.role + " \"" + o.name + "\"\n";
    const auto named = [&](const std::string& name) {
        return std::any_of(tree.begin(), tree.end(), [&](const MsaaObject& o) { return o.depth == 1 && o.name == name; });
    };
    EXPECT_TRUE(named(text::AppPictureName)) << "the picture is not named; MSAA tells:\n" << seen;
    EXPECT_TRUE(named(text::VersionLine)) << seen;
    input_->Key(XK_Return);
}

class HelpViewerTest : public LumivexWineTest {
protected:
    void SetUp() override {
        LumivexWineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists(app_->Path() / text::HelpFileName))
            GTEST_SKIP() << "no help file: " << HelpFile() << " is missing (the resources build makes it)";
        // Keep the main window clear of where the viewer appears.
        WriteIni("[Form]\r\nLeft=760\r\nTop=600\r\n");
    }
};

// The help item opens one viewer; a second click while it is open launches nothing more; closing
// the main window closes the viewer it opened.
TEST_F(HelpViewerTest, OpensOnceAndClosesWithTheMainWindow) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    MenuCommand(main->hwnd, XK_h);
    ASSERT_TRUE(WaitWindow("", text::HelpWindowTitle, true, 60s)) << "no window titled " << text::HelpWindowTitle;
    Shot("help-viewer");
    // A launch is a process of the prefix: one now.
    const std::string ours = "WINEPREFIX=" + Prefix().string();
    ASSERT_EQ(e2e::FindProcesses("hh.exe", ours).size(), 1u) << "the viewer is not the one process expected";
    const size_t before = probe_->TopLevel().size();
    TakeBackActivation(*main);
    MenuCommand(main->hwnd, XK_h);
    ASSERT_TRUE(WaitMenu(false)) << "the menu did not take its key";
    // The menu opening once more is the barrier: the program runs one command after the other, so
    // by then the second help command has run, and a viewer it launched is a process already.
    ClickClient(main->hwnd, 20, 20, 3);
    ASSERT_TRUE(WaitMenu(true)) << "the popup menu did not open";
    input_->Key(XK_Escape);
    ASSERT_TRUE(WaitMenu(false));
    EXPECT_EQ(e2e::FindProcesses("hh.exe", ours).size(), 1u) << "the second click launched a viewer";
    EXPECT_EQ(probe_->TopLevel("", text::HelpWindowTitle).size(), 1u);
    EXPECT_EQ(probe_->TopLevel().size(), before) << "the second click made new windows";
    ExitAfterHelp(*main, *main_);
    EXPECT_TRUE(WaitGone(text::HelpWindowTitle)) << "the viewer outlived the program";
}

// The help file is found beside the executable, whatever the working directory.
TEST_F(HelpViewerTest, OpensFromAnotherWorkingDirectory) {
    e2e::TempDir elsewhere("lumivex-wine-cwd");
    main_ = StartLumivex(elsewhere.Path());
    auto main = WaitMain(true);
    ASSERT_TRUE(main);
    MenuCommand(main->hwnd, XK_h);
    EXPECT_TRUE(WaitWindow("", text::HelpWindowTitle, true, 60s)) << "no viewer when started elsewhere";
    ExitAfterHelp(*main, *main_);
    EXPECT_TRUE(WaitGone(text::HelpWindowTitle));
    EXPECT_TRUE(fs::exists(IniPath())) << "the settings file went to the working directory";
}

}  // namespace
}  // namespace lumivex::wine
