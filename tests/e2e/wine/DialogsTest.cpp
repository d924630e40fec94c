// The version dialog and the help viewer, opened from the popup menu.
#include <X11/keysym.h>

#include <functional>

#include <thread>

#include <fstream>
#include <iterator>

#include "Layout.h"
#include "LumivexWineTest.h"
#include "Texts.h"
#ifdef LUMIVEX_HAVE_CORE_PNG
#include "Png.h"
#endif

namespace lumivex::wine {
namespace {

using VersionDialogTest = LumivexWineTest;

// The application picture as the program's own decoder reads it (the harness's one otherwise).
std::optional<e2e::Image> AppPicture() {
#ifdef LUMIVEX_HAVE_CORE_PNG
    std::ifstream in(LUMIVEX_APP_PICTURE, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        lumivex::Image decoded = lumivex::DecodePng(bytes);
        e2e::Image out{decoded.width, decoded.height, {}};
        for (uint32_t p : decoded.pixels) out.pixels.push_back(e2e::Rgb::From(p));
        return out;
    } catch (const lumivex::PngError&) {
        return std::nullopt;
    }
#else
    return e2e::LoadPng(LUMIVEX_APP_PICTURE);
#endif
}
using HelpTest = LumivexWineTest;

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
            e2e::Image shot = Shot("version-dialog");
            if (!expected) {
                ADD_FAILURE() << "cannot read the application picture " << LUMIVEX_APP_PICTURE;
            } else {
                ASSERT_EQ(expected->width, layout::Iapp.Width);
                ASSERT_GE(client.left, 0);
                ASSERT_GE(client.top, 0);
                e2e::Image shown = shot.Crop({client.left + Scaled(layout::Iapp.Left),
                                              client.top + Scaled(layout::Iapp.Top), expected->width,
                                              expected->height});
                EXPECT_EQ(e2e::CountDifferent(shown, *expected), 0) << "the picture differs from Lumivex48.png";
            }
            input_->Key(XK_Escape);
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(probe_->TopLevel("", text::VersionCaption).size(), 1u) << "Esc closed the dialog";
        }
        way.close(dlg->hwnd);
        EXPECT_TRUE(WaitGone(text::VersionCaption)) << "the dialog stayed open";
        EXPECT_TRUE(e2e::WaitUntil([&] { return probe_->Window(main->hwnd)->enabled; }));
    }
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
    // Closes the main window with its exit item; the run must end with 0.
    void Exit(const WinInfo& main, Child& run) {
        // The viewer takes the activation a moment after its window appears; let that happen and
        // take it back, so the menu's key reaches the menu and not the viewer.
        e2e::WaitUntil([&] { auto f = probe_->Foreground(); return f && f->title == text::HelpWindowTitle; }, 5s);
        probe_->Activate(main.hwnd);
        e2e::WaitUntil([&] { auto f = probe_->Foreground(); return f && f->hwnd == main.hwnd; }, 5s);
        MenuCommand(main.hwnd, XK_x);
        auto status = run.WaitExit();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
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
    size_t before = probe_->TopLevel().size();
    MenuCommand(main->hwnd, XK_h);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(probe_->TopLevel("", text::HelpWindowTitle).size(), 1u);
    EXPECT_EQ(probe_->TopLevel().size(), before) << "the second click made new windows";
    Exit(*main, *main_);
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
    Exit(*main, *main_);
    EXPECT_TRUE(WaitGone(text::HelpWindowTitle));
    EXPECT_TRUE(fs::exists(IniPath())) << "the settings file went to the working directory";
}

}  // namespace
}  // namespace lumivex::wine
