// Start-up, the main window, the single-instance rule and the close with its settings file.
#include <X11/keysym.h>

#include <algorithm>

#include "core/Layout.h"
#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

using MainWindowTest = LumivexWineTest;

bool SameNoCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The Japanese captions arrive intact through the W functions although the ANSI code page is 932,
// the controls are the real system ones at their layout places, and the two tracking windows exist
// hidden from the start.
TEST_F(MainWindowTest, ShowsRealControlsWithJapaneseTextsAndHiddenTrackingWindows) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->topmost);
    Box client = probe_->ClientRect(main->hwnd);
    EXPECT_EQ(client.Width(), Scaled(layout::MainClientWidth));
    EXPECT_EQ(client.Height(), Scaled(layout::MainClientHeight));

    struct Expected {
        const char* cls;
        const char* text;
        layout::Box box;
    };
    for (const Expected& e : {Expected{"Button", text::StartButton, layout::BTNstart},
                              Expected{"Static", text::EscHint, layout::Lmsg}}) {
        SCOPED_TRACE(e.text);
        auto c = Control(main->hwnd, e.text);
        ASSERT_TRUE(c) << "no child control shows the text";
        EXPECT_TRUE(SameNoCase(c->cls, e.cls)) << c->cls;
        EXPECT_TRUE(c->visible);
        EXPECT_EQ(c->rect.left - client.left, Scaled(e.box.Left));
        EXPECT_EQ(c->rect.top - client.top, Scaled(e.box.Top));
        if (std::string(e.cls) == "Button") {
            EXPECT_EQ(c->rect.Width(), Scaled(e.box.Width));
            EXPECT_EQ(c->rect.Height(), Scaled(e.box.Height));
        }
    }

    auto coord = probe_->TopLevel("TCoordForm", text::CoordCaption);
    auto desk = probe_->TopLevel("TDesktopForm", text::DesktopCaption);
    ASSERT_EQ(coord.size(), 1u);
    ASSERT_EQ(desk.size(), 1u);
    EXPECT_FALSE(coord[0].visible);
    EXPECT_FALSE(desk[0].visible);
    EXPECT_TRUE(coord[0].topmost);
    EXPECT_FALSE(desk[0].topmost);
    EXPECT_EQ(desk[0].rect, (Box{0, 0, kScreenWidth, kScreenHeight}));
    Shot("main-window");
}

// A second start finds the running copy, hands it the foreground and ends with -1 (255 as a
// process status) without a window of its own; also while the first copy tracks, which it keeps
// doing with its main window still hidden.
TEST_F(MainWindowTest, SecondStartExitsWith255AndBringsTheFirstForward) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    uintptr_t other = probe_->KeyWindow({600, 400, 900, 600});
    probe_->Activate(other);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        auto fg = probe_->Foreground();
        return fg && fg->hwnd == other;
    }));

    auto second = StartLumivex();
    auto status = second->WaitExit();
    ASSERT_TRUE(status) << "the second start did not end";
    EXPECT_EQ(*status, 255);
    EXPECT_EQ(probe_->TopLevel("TMainForm", "Lumivex").size(), 1u);
    EXPECT_TRUE(e2e::WaitUntil([&] {
        auto fg = probe_->Foreground();
        return fg && fg->hwnd == main->hwnd;
    })) << "the running copy was not brought to the foreground";

    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());
    auto third = StartLumivex();
    status = third->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 255);
    auto mains = probe_->TopLevel("TMainForm", "Lumivex");
    ASSERT_EQ(mains.size(), 1u);
    EXPECT_FALSE(mains[0].visible) << "the second start showed the tracking copy's main window";
    EXPECT_TRUE(probe_->TopLevel("TDesktopForm", text::DesktopCaption).at(0).visible) << "tracking stopped";
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
    EXPECT_TRUE(main_->Running());
}

// The popup menu belongs to the client area and to the keyboard (Shift+F10); a right-click on the
// caption opens the system's own menu, whose Close item (C) ends the program.
TEST_F(MainWindowTest, CaptionKeepsTheSystemMenuAndTheClientAreaHasThePopupMenu) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    ClickClient(main->hwnd, 20, 20);  // activates it: the keys go to it
    input_->Chord({XK_Shift_L}, XK_F10);
    ASSERT_TRUE(WaitWindow("#32768", "", true)) << "Shift+F10 opened no menu";
    input_->Key(XK_v);
    ASSERT_TRUE(WaitWindow("", text::VersionCaption, true)) << "Shift+F10 did not open the program's menu";
    input_->Key(XK_Return);
    ASSERT_TRUE(WaitGone(text::VersionCaption));

    const Box client = probe_->ClientRect(main->hwnd);
    input_->Click(main->rect.left + 30, client.top - 10, 3);
    ASSERT_TRUE(WaitWindow("#32768", "", true)) << "no menu on the caption";
    Shot("caption-menu");
    input_->Key(XK_c);
    auto status = main_->WaitExit();
    ASSERT_TRUE(status) << "the caption's menu is not the system menu: its Close item did not end the program";
    EXPECT_EQ(*status, 0);
}

// Lines of a settings file, blank ones dropped; fails the test if a line end is not CR LF.
std::vector<std::string> IniLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line has no line end";
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Every way of closing ends the program with 0 and writes the settings file beside the executable,
// Form before Setting, from the window's place; a new start then comes up at that place.
TEST_F(MainWindowTest, ClosingEndsWithZeroWritesTheSettingsFileAndANewStartWorks) {
    struct Case {
        const char* how;
        int left, top;  // stored place to start from
    };
    for (const Case& c : {Case{"close box", 120, 90}, Case{"alt+F4", 200, 150}, Case{"exit menu item", 37, 410}}) {
        SCOPED_TRACE(c.how);
        WriteIni("[Form]\r\nLeft=" + std::to_string(c.left) + "\r\nTop=" + std::to_string(c.top) + "\r\n");
        auto main = StartAndWaitMain();
        ASSERT_TRUE(main);
        EXPECT_EQ(main->rect.left, c.left);
        EXPECT_EQ(main->rect.top, c.top);
        if (std::string(c.how) == "close box") {
            // The rightmost caption button, above the client area at the window's right edge.
            const Box client = probe_->ClientRect(main->hwnd);
            input_->Click(main->rect.right - 12, client.top - 10);
        } else if (std::string(c.how) == "alt+F4") {
            ClickClient(main->hwnd, 20, 20);  // activates it: the keys go to it
            input_->Chord({XK_Alt_L}, XK_F4);
        } else {
            MenuCommand(main->hwnd, XK_x);
        }
        auto status = main_->WaitExit();
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(IniLines(ReadFile(IniPath())),
                  (std::vector<std::string>{"[Form]", "Left=" + std::to_string(c.left),
                                            "Top=" + std::to_string(c.top), "[Setting]", "Dposx=10", "Dposy=10"}));
        EXPECT_TRUE(probe_->TopLevel("TMainForm", "Lumivex").empty());

        main = StartAndWaitMain();
        ASSERT_TRUE(main) << "no main window on the start after the close";
        EXPECT_EQ(main->rect.left, c.left);
        EXPECT_EQ(main->rect.top, c.top);
        ClickClient(main->hwnd, 20, 20);
        input_->Chord({XK_Alt_L}, XK_F4);
        ASSERT_TRUE(main_->WaitExit());
        std::error_code ec;
        fs::remove(IniPath(), ec);
    }
}

// Without a settings file the window starts at the primary monitor's corner and the first close
// creates the file with all four values.
TEST_F(MainWindowTest, FirstRunStartsAtTheOriginAndCreatesTheFile) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->rect.left, 0);
    EXPECT_EQ(main->rect.top, 0);
    ClickClient(main->hwnd, 20, 20);
    input_->Chord({XK_Alt_L}, XK_F4);
    auto status = main_->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(IniLines(ReadFile(IniPath())),
              (std::vector<std::string>{"[Form]", "Left=0", "Top=0", "[Setting]", "Dposx=10", "Dposy=10"}));
}

}  // namespace
}  // namespace lumivex::wine
