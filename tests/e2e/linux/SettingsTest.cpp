// The settings file as the running program uses it, and the settings dialog driven from the popup
// menu: its effect is observed where it matters, in the overlay's offset of the next tracking and
// in the file after the main window closed.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

class SettingsTest : public ProgramTest {
protected:
    // Starts tracking, moves to (600, 400) and returns the overlay's offset from the pointer.
    std::pair<int, int> TrackedOffset() {
        ClickStartButton();
        WaitTracking();
        if (HasFatalFailure()) return {-1, -1};
        const int w = TextWidth("600, 400") + layout::CoordWidthMargin;
        Geometry g = MoveAndWaitOverlay(600, 400, [&](const Geometry& o) {
            return o.width == w && o.x >= 600 && o.y >= 400;  // placed for this move, not the start
        });
        EscAndWaitIdle();
        return {g.x - 600, g.y - 400};
    }

    ::Window OpenSettingDialog() {
        MenuMnemonic(XK_o);
        return WaitForWindow(Dpy(), "TSettingForm", text::SettingCaption);
    }

    void Repeat(unsigned long keysym, int n) {
        for (int i = 0; i < n; ++i) In().Key(keysym);
    }

    // A real click at the centre of a button of a dialog.
    void ClickIn(::Window dialog, const layout::Box& b) {
        Geometry d = RootGeometry(Dpy(), dialog);
        In().Click(d.x + b.Left + b.Width / 2, d.y + b.Top + b.Height / 2);
    }

    void ExpectCentredOnMain(::Window dialog, int width, int height) {
        Geometry m = RootGeometry(Dpy(), Main());
        Geometry d = RootGeometry(Dpy(), dialog);
        EXPECT_EQ(d.width, width);
        EXPECT_EQ(d.height, height);
        // Centred; the half pixel may go either way.
        EXPECT_NEAR(d.x, m.x + (m.width - width) / 2.0, 1.0) << ToString(d) << " on " << ToString(m);
        EXPECT_NEAR(d.y, m.y + (m.height - height) / 2.0, 1.0) << ToString(d) << " on " << ToString(m);
    }
};

struct FileCase {
    const char* name;
    const char* ini;
    int dx, dy;          // offset the overlay must show
    int left, top;       // main window place
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileTest : public SettingsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileTest, FileDecidesOffsetAndMainWindowPlace) {
    const FileCase& c = GetParam();
    WriteIni(c.ini);
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    Geometry m = RootGeometry(Dpy(), Main());
    EXPECT_EQ(m.x, c.left);
    EXPECT_EQ(m.y, c.top);
    EXPECT_EQ(TrackedOffset(), std::make_pair(c.dx, c.dy));
}

INSTANTIATE_TEST_SUITE_P(
    Lumivex, SettingsFileTest,
    ::testing::Values(FileCase{"Offset", "[Setting]\r\nDposx=25\r\nDposy=5\r\n", 25, 5, 0, 0},
                      FileCase{"CaseHexAndRange",
                               "[form]\r\nleft=300\r\nTOP=200\r\n[setting]\r\nDPOSX=41\r\nDposy=0x14\r\n", 10, 20,
                               300, 200},
                      FileCase{"Garbage", "\xff\xfe[Setting\r\nDposx\r\n=5\r\n[Form]\r\nLeft=12ab\r\n", 10, 10, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// The place where the main window was when it closed (also after it was moved) is where it opens.
TEST_F(SettingsTest, MainWindowReopensWhereItWasClosed) {
    WriteIni("[Form]\r\nLeft=300\r\nTop=200\r\n[Other]\r\nKeep=1\r\n");
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    XMoveWindow(Dpy(), Main(), 420, 260);
    XSync(Dpy(), False);
    ASSERT_TRUE(WaitUntil([&] { return RootGeometry(Dpy(), Main()).x == 420; }));
    EXPECT_EQ(CloseMainAndWait(), 0);
    const std::string ini = ReadIni();
    EXPECT_EQ(IniValue(ini, "Form", "Left"), "420") << ini;
    EXPECT_EQ(IniValue(ini, "Form", "Top"), "260") << ini;
    EXPECT_EQ(IniValue(ini, "Other", "Keep"), "1") << "other sections must survive a save: " << ini;

    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    Geometry m = RootGeometry(Dpy(), Main());
    EXPECT_EQ(m.x, 420);
    EXPECT_EQ(m.y, 260);
}

// With no file the dialog starts at 10 and 10: five Up in the first field and three Down in the
// second give 15 and 7. Esc and Enter in a field must not end the dialog (the keys typed after
// them must still count). OK changes the next tracking, not the file until the main window closes.
TEST_F(SettingsTest, DialogOkChangesTheNextTrackingAndTheFileOnlyAtClose) {
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ::Window dialog = OpenSettingDialog();
    ASSERT_NE(dialog, 0u) << "no settings dialog";
    Shot("dialog");

    Repeat(XK_Up, 2);
    In().Key(XK_Escape);
    In().Key(XK_Return);
    Repeat(XK_Up, 3);
    In().Key(XK_Tab);
    Repeat(XK_Down, 3);
    EXPECT_TRUE(WindowViewable(Dpy(), dialog));
    ClickIn(dialog, layout::SettingOk);
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); })) << "OK did not close the dialog";

    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "the dialog must not write the file";
    EXPECT_EQ(TrackedOffset(), std::make_pair(15, 7));
    EXPECT_EQ(CloseMainAndWait(), 0);
    const std::string ini = ReadIni();
    EXPECT_EQ(IniValue(ini, "Setting", "Dposx"), "15") << ini;
    EXPECT_EQ(IniValue(ini, "Setting", "Dposy"), "7") << ini;
}

// The dialog opens centred on the main window; the spinners stop at 40 and at 0 (no wrap); Alt+O
// is OK.
TEST_F(SettingsTest, SpinnersStopAtTheRangeEnds) {
    WriteIni("[Form]\r\nLeft=300\r\nTop=200\r\n[Setting]\r\nDposx=40\r\nDposy=0\r\n");
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ::Window dialog = OpenSettingDialog();
    ASSERT_NE(dialog, 0u) << "no settings dialog";
    ExpectCentredOnMain(dialog, layout::SettingClientWidth, layout::SettingClientHeight);
    Repeat(XK_Up, 3);
    In().Key(XK_Tab);
    Repeat(XK_Down, 3);
    In().Chord({XK_Alt_L}, XK_o);
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); })) << "Alt+O did not close the dialog";
    EXPECT_EQ(TrackedOffset(), std::make_pair(40, 0));
}

enum class Dismiss { CancelButton, EnterOnCancel, CloseBox };
void PrintTo(Dismiss d, std::ostream* os) { *os << static_cast<int>(d); }

class SettingsDismissTest : public SettingsTest, public ::testing::WithParamInterface<Dismiss> {};

TEST_P(SettingsDismissTest, ChangesNothing) {
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ::Window dialog = OpenSettingDialog();
    ASSERT_NE(dialog, 0u) << "no settings dialog";
    Repeat(XK_Up, 3);
    In().Key(XK_Tab);
    Repeat(XK_Up, 2);
    switch (GetParam()) {
        case Dismiss::CancelButton: ClickIn(dialog, layout::SettingCancel); break;
        case Dismiss::EnterOnCancel:  // Eposy -> OK -> Cancel, then Enter presses the focused button
            Repeat(XK_Tab, 2);
            In().Key(XK_Return);
            break;
        case Dismiss::CloseBox: SendDeleteWindow(Dpy(), dialog); break;
    }
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); })) << "the dialog stayed open";
    EXPECT_EQ(TrackedOffset(), std::make_pair(10, 10));
    EXPECT_EQ(CloseMainAndWait(), 0);
    const std::string ini = ReadIni();
    EXPECT_EQ(IniValue(ini, "Setting", "Dposx"), "10") << ini;
    EXPECT_EQ(IniValue(ini, "Setting", "Dposy"), "10") << ini;
}

INSTANTIATE_TEST_SUITE_P(Lumivex, SettingsDismissTest,
                         ::testing::Values(Dismiss::CancelButton, Dismiss::EnterOnCancel, Dismiss::CloseBox),
                         [](const auto& param) {
                             return std::string(param.param == Dismiss::CancelButton    ? "Cancel"
                                                : param.param == Dismiss::EnterOnCancel ? "EnterOnCancel"
                                                                                        : "CloseBox");
                         });

}  // namespace
}  // namespace lumivex::e2e
