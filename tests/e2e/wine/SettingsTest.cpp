// The display offset: read from the settings file, edited in the settings dialog, written back
// only when the main window closes.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "Layout.h"
#include "LumivexWineTest.h"
#include "Texts.h"

namespace lumivex::wine {
namespace {

class SettingsTest : public LumivexWineTest {
protected:
    // Opens the dialog from the popup menu; checks it is modal over the main window.
    std::optional<WinInfo> OpenDialog(const WinInfo& main) {
        MenuCommand(main.hwnd, XK_o);
        auto dlg = WaitWindow("", text::SettingCaption, true);
        if (!dlg) return dlg;
        EXPECT_EQ(dlg->owner, main.hwnd);
        EXPECT_FALSE(probe_->Window(main.hwnd)->enabled) << "the main window takes input under the dialog";
        return dlg;
    }
    // The two number fields, horizontal first.
    std::pair<std::string, std::string> Fields(uintptr_t dlg) {
        std::vector<ChildInfo> edits;
        for (auto& c : probe_->Children(dlg)) {
            std::string cls = c.cls;
            std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char ch) { return std::tolower(ch); });
            if (cls == "edit") edits.push_back(c);
        }
        if (edits.size() != 2) return {"?", "?"};
        std::sort(edits.begin(), edits.end(), [](auto& a, auto& b) { return a.rect.top < b.rect.top; });
        return {edits[0].text, edits[1].text};
    }
    bool WaitFields(uintptr_t dlg, const std::string& x, const std::string& y) {
        return e2e::WaitUntil([&] { return Fields(dlg) == std::make_pair(x, y); }, kTimeout, 30ms);
    }
    void Press(unsigned long keysym, int times) {
        for (int i = 0; i < times; ++i) input_->Key(keysym);
    }
    // Waits for the dialog to be gone and the main window to take input again.
    bool WaitClosed(const WinInfo& main) {
        return WaitGone(text::SettingCaption) &&
               e2e::WaitUntil([&] { return probe_->Window(main.hwnd)->enabled; }, kTimeout, 30ms);
    }
    // Where the overlay goes for a cursor at (300, 200) in a new tracking run.
    std::optional<Box> OverlayAt300x200(const WinInfo& main) {
        ClickControl(main.hwnd, text::StartButton);
        if (!WaitTracking()) return std::nullopt;
        input_->MoveTo(300, 200);
        auto o = WaitOverlayText(CoordText(300, 200), Line());
        input_->Key(XK_Escape);
        EXPECT_TRUE(WaitIdle());
        input_->MoveTo(kScreenWidth - 40, kScreenHeight - 40);
        if (!o) return std::nullopt;
        return o->rect;
    }
};

// With no file the dialog shows 10 and 10 and its texts; the arrows stop at 40 and 0; Esc does
// nothing; Cancel and the system close command leave the offset alone.
TEST_F(SettingsTest, DialogDefaultsLimitsAndTheWaysOutThatChangeNothing) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    auto dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg) << "no dialog titled " << text::SettingCaption;
    EXPECT_TRUE(WaitFields(dlg->hwnd, "10", "10"));
    for (const char* t : {text::SettingGroup, text::SettingHorizontal, text::SettingVertical, text::ButtonOk,
                          text::ButtonCancel})
        EXPECT_TRUE(Control(dlg->hwnd, t)) << "no control shows " << t;
    Box client = probe_->ClientRect(dlg->hwnd);
    EXPECT_EQ(client.Width(), Scaled(layout::SettingClientWidth));
    EXPECT_EQ(client.Height(), Scaled(layout::SettingClientHeight));
    Shot("setting-dialog");

    input_->Key(XK_Escape);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(probe_->TopLevel("", text::SettingCaption).size(), 1u) << "Esc closed the dialog";

    // The focus is in the horizontal field: the arrow keys step it.
    Press(XK_Up, 35);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "40", "10")) << "the up arrow went past 40";
    Press(XK_Down, 45);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "0", "10")) << "the down arrow went below 0";
    Press(XK_Up, 7);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "7", "10"));
    ClickControl(dlg->hwnd, text::ButtonCancel);
    ASSERT_TRUE(WaitClosed(*main)) << "Cancel did not close the dialog";

    dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "10", "10")) << "Cancel changed the offset";
    Press(XK_Up, 3);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "13", "10"));
    input_->Chord({XK_Alt_L}, XK_F4);  // the system close command, as the close box gives it
    ASSERT_TRUE(WaitClosed(*main)) << "the close command did not close the dialog";

    dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "10", "10")) << "closing the dialog changed the offset";
    ClickControl(dlg->hwnd, text::ButtonOk);
    ASSERT_TRUE(WaitClosed(*main));
    auto o = OverlayAt300x200(*main);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->left, 300 + Offset(10));
    EXPECT_EQ(o->top, 200 + Offset(10));
}

// The offset from the file places the overlay; OK in the dialog changes the next tracking's
// offset at once, while the file keeps its values until the main window closes.
TEST_F(SettingsTest, FileOffsetPlacesTheOverlayAndOkChangesItUntilTheCloseSavesIt) {
    const std::string file = "[Form]\r\nLeft=0\r\nTop=0\r\n[Setting]\r\nDposx=25\r\nDposy=5\r\n";
    WriteIni(file);
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    auto o = OverlayAt300x200(*main);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->left, 300 + Offset(25));
    EXPECT_EQ(o->top, 200 + Offset(5));

    auto dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "25", "5"));
    Press(XK_Up, 5);
    input_->Key(XK_Tab);
    Press(XK_Down, 5);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "30", "0"));
    ClickControl(dlg->hwnd, text::ButtonOk);
    ASSERT_TRUE(WaitClosed(*main));
    EXPECT_EQ(ReadFile(IniPath()), file) << "the dialog wrote the file";

    o = OverlayAt300x200(*main);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->left, 300 + Offset(30));
    EXPECT_EQ(o->top, 200 + Offset(0));
    EXPECT_EQ(ReadFile(IniPath()), file);

    ClickClient(main->hwnd, 20, 20);
    input_->Chord({XK_Alt_L}, XK_F4);
    auto status = main_->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    std::string saved = ReadFile(IniPath());
    EXPECT_NE(saved.find("Dposx=30\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Dposy=0\r\n"), std::string::npos) << saved;
}

// The spinners step by exactly 1 however long an arrow is held: their acceleration table is the
// one entry (0 s, step 1). The common control's own default speeds up to 5 and then 20 (Wine's
// control has no table at all, so the table itself is what shows it).
TEST_F(SettingsTest, SpinnersNeverAccelerate) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    auto dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    int spinners = 0;
    for (auto& c : probe_->Children(dlg->hwnd)) {
        std::string cls = c.cls;
        std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (cls != "msctls_updown32") continue;
        ++spinners;
        char hwnd[32];
        std::snprintf(hwnd, sizeof hwnd, "%llx", static_cast<unsigned long long>(c.hwnd));
        EXPECT_EQ(probe_->Ask(std::string("udaccel\t") + hwnd), (std::vector<std::string>{"0\t1"}));
    }
    EXPECT_EQ(spinners, 2);
    ClickControl(dlg->hwnd, text::ButtonCancel);
    EXPECT_TRUE(WaitClosed(*main));
}

}  // namespace
}  // namespace lumivex::wine
