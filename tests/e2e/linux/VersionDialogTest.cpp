// The version dialog from the popup menu: its place, its picture, and the ways it closes (Esc is
// not one of them).
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

enum class CloseWith { Enter, Space, OkButton, CloseBox };
void PrintTo(CloseWith c, std::ostream* os) { *os << static_cast<int>(c); }

class VersionDialogTest : public ProgramTest, public ::testing::WithParamInterface<CloseWith> {
protected:
    ::Window Open() {
        MenuMnemonic(XK_v);
        return WaitForWindow(Dpy(), "TVersionForm", text::VersionCaption);
    }
    // The shipped picture the dialog shows.
    static std::optional<Image> Picture() {
        return LoadPng(std::filesystem::path(LUMIVEX_SOURCE_DIR) / "resources" / "Lumivex48.png");
    }
    static Geometry PictureOn(const Geometry& dialog) {
        return {dialog.x + layout::Iapp.Left, dialog.y + layout::Iapp.Top, layout::Iapp.Width, layout::Iapp.Height};
    }
};

TEST_P(VersionDialogTest, OpensCentredIgnoresEscAndCloses) {
    WriteIni("[Form]\r\nLeft=300\r\nTop=200\r\n");
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    for (int round = 0; round < 2; ++round) {  // a second open builds a new dialog that works the same
        SCOPED_TRACE("round " + std::to_string(round));
        ::Window dialog = Open();
        ASSERT_NE(dialog, 0u) << "no version dialog";
        Geometry m = RootGeometry(Dpy(), Main());
        Geometry d = RootGeometry(Dpy(), dialog);
        EXPECT_EQ(d.width, layout::VersionClientWidth);
        EXPECT_EQ(d.height, layout::VersionClientHeight);
        EXPECT_NEAR(d.x, m.x + (m.width - d.width) / 2.0, 1.0) << ToString(d);
        EXPECT_NEAR(d.y, m.y + (m.height - d.height) / 2.0, 1.0) << ToString(d);

        // Esc must leave it open. The press on OK that follows is the barrier: the dialog handles
        // its input in order, so once OK shows pressed, the Esc has been handled. The pointer
        // leaves OK before the release, which then clicks nothing.
        const Geometry ok{d.x + layout::VersionOk.Left, d.y + layout::VersionOk.Top, layout::VersionOk.Width,
                          layout::VersionOk.Height};
        const auto picture = Picture();
        ASSERT_TRUE(picture);
        ASSERT_TRUE(WaitUntil([&] { return CountDifferent(GrabRoot(Dpy(), PictureOn(d)), *picture) == 0; }))
            << "the dialog was never painted";
        const Image okUp = GrabRoot(Dpy(), ok);
        In().Key(XK_Escape);
        In().MoveTo(ok.x + ok.width / 2, ok.y + ok.height / 2);
        In().ButtonDown(1);
        EXPECT_TRUE(WaitUntil([&] { return CountDifferent(GrabRoot(Dpy(), ok), okUp) > 0; }))
            << "OK never showed pressed";
        In().MoveTo(d.x + 4, d.y + 4);
        In().ButtonUp(1);
        EXPECT_TRUE(WindowViewable(Dpy(), dialog)) << "Esc closed the version dialog";

        switch (GetParam()) {
            case CloseWith::Enter: In().Key(XK_Return); break;
            case CloseWith::Space: In().Key(XK_space); break;
            case CloseWith::OkButton:
                In().Click(d.x + layout::VersionOk.Left + layout::VersionOk.Width / 2,
                           d.y + layout::VersionOk.Top + layout::VersionOk.Height / 2);
                break;
            case CloseWith::CloseBox: SendDeleteWindow(Dpy(), dialog); break;
        }
        ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); })) << "the dialog did not close";
        EXPECT_TRUE(app_->Running());
        EXPECT_TRUE(MainViewable());
    }
}

std::string CloseName(CloseWith c) {
    switch (c) {
        case CloseWith::Enter: return "Enter";
        case CloseWith::Space: return "Space";
        case CloseWith::OkButton: return "OkButton";
        case CloseWith::CloseBox: return "CloseBox";
    }
    return "?";
}

INSTANTIATE_TEST_SUITE_P(Lumivex, VersionDialogTest,
                         ::testing::Values(CloseWith::Enter, CloseWith::Space, CloseWith::OkButton, CloseWith::CloseBox),
                         [](const auto& param) { return CloseName(param.param); });

using VersionPictureTest = VersionDialogTest;

// The 48x48 picture stands unscaled at client (8, 8), pixel for pixel the shipped PNG.
TEST_F(VersionPictureTest, PictureMatchesTheShippedPng) {
    const auto reference = Picture();
    ASSERT_TRUE(reference) << "resources/Lumivex48.png missing or not an 8-bit RGB PNG";
    ASSERT_EQ(reference->width, layout::Iapp.Width);
    ASSERT_EQ(reference->height, layout::Iapp.Height);
    WriteIni("[Form]\r\nLeft=300\r\nTop=200\r\n");
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ::Window dialog = Open();
    ASSERT_NE(dialog, 0u) << "no version dialog";
    Geometry d = RootGeometry(Dpy(), dialog);
    const Geometry pic = PictureOn(d);
    Image shown;
    // Wait for the first paint.
    WaitUntil([&] {
        shown = GrabRoot(Dpy(), pic);
        return CountDifferent(shown, *reference) == 0;
    }, 5s);
    SaveArtifact(GrabRoot(Dpy(), d), "version-dialog");
    EXPECT_EQ(CountDifferent(shown, *reference), 0);
    In().Key(XK_Return);
}

}  // namespace
}  // namespace lumivex::e2e
