// What a screen reader is told, read through AT-SPI as Orca reads it: each window's controls by
// role, name, description and value range, names without the mnemonic and no internal
// identifiers; the popup menu's keys; the tracking windows by what they show.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <X11/keysym.h>

#include <algorithm>
#include <regex>

#include "AtSpi.h"
#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

class AccessibilityTest : public ProgramTest {
protected:
    // The program on the reader's session bus, its main window shown.
    void LaunchRead() {
        StartServer();
        reader_ = std::make_unique<AtSpiReader>(X().DisplayName());
        app_ = Launch("lumivex", reader_->ProgramEnv());
        ASSERT_TRUE(WaitUntil([&] { return MainViewable(); })) << "no main window; log " << app_->Log();
    }
    // The window of that name once it shows (and `more` holds of it); empty if it never does.
    Tree ReadWindow(const std::string& window, const std::function<bool(const Tree&)>& more = nullptr) {
        return WindowOf(reader_->ReadWhen([&](const Tree& t) {
            const Tree w = WindowOf(t, window);
            return !w.empty() && w.front().Has("showing") && (!more || more(w));
        }), window);
    }

    std::unique_ptr<AtSpiReader> reader_;
};

// What a window's control must say. value: nullptr when not looked at, "" for none.
struct Said {
    const char* role;
    const char* name;
    const char* description;
    const char* value;
};

void ExpectSaid(const Tree& window, const std::vector<Said>& controls) {
    for (const Said& s : controls) {
        SCOPED_TRACE(std::string(s.role) + " " + s.name);
        const Accessible* a = Find(window, s.role, s.name);
        ASSERT_NE(a, nullptr) << "not in\n" << ToString(window);
        EXPECT_EQ(a->description, s.description);
        if (s.value != nullptr) {
            EXPECT_EQ(a->value, s.value);
        }
    }
}

// No name is an internal identifier, a caption with its mnemonic, or Qt's "1" for a header.
void ExpectPlainNames(const Tree& tree) {
    static const std::regex mnemonic(R"(\([A-Z]\)(\.\.\.)?$|&)");
    for (const Accessible& a : tree) {
        SCOPED_TRACE(a.role + " \"" + a.name + "\"");
        EXPECT_FALSE(std::regex_search(a.name, mnemonic)) << "the mnemonic is read out";
        for (const char* id : {"Iapp", "DesktopForm", "CoordForm", "Ppos", "Psize", "Lpos", "Lsize", "Page"})
            EXPECT_NE(a.name, id) << "an internal identifier";
        if (a.role == "table column header") {
            EXPECT_NE(a.name, "1");
        }
    }
}

// The main window, its menu, the settings, the version dialog and the help viewer, as a screen
// reader user goes through them: role, name, description and value range of each control.
TEST_F(AccessibilityTest, EachWindowSaysWhatItsControlsAre) {
    LaunchRead();
    if (HasFatalFailure()) return;

    Tree main = ReadWindow(text::MainCaption);
    ASSERT_FALSE(main.empty()) << "the program is not on the accessibility bus; log " << app_->Log();
    EXPECT_EQ(main.front().role, "frame") << ToString(main);
    ExpectSaid(main, {{"push button", "スタート", text::EscHint, ""}, {"label", text::EscHint, "", ""}});
    const Accessible* start = Find(main, "push button", "スタート");
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->Has("focused"));
    ExpectPlainNames(main);

    // The menu, gone through with the arrow keys: each item by its text, its key the plain letter
    // that works in the menu.
    ::Window menu = OpenPopupMenu();
    ASSERT_NE(menu, 0u) << "no popup menu";
    reader_->Watch();
    struct Item {
        const char* name;
        const char* key;
    } items[] = {{"スタート", "S"}, {"設定...", "O"}, {"ヘルプ", "H"}, {"バージョン情報", "V"}, {"終了", "X"}};
    for (size_t i = 0; i < std::size(items); ++i) In().Key(XK_Down);
    std::vector<AccessibilityEvent> focused;
    WaitUntil([&] {
        for (const AccessibilityEvent& e : reader_->Events())
            if (e.role == "menu item") focused.push_back(e);
        return focused.size() >= std::size(items);
    });
    for (const Item& item : items) {
        const auto at = std::find_if(focused.begin(), focused.end(), [&](const auto& e) { return e.name == item.name; });
        ASSERT_NE(at, focused.end()) << item.name << " never had the focus";
        EXPECT_EQ(at->keys, item.key) << item.name;
    }
    for (const AccessibilityEvent& e : focused) {
        SCOPED_TRACE(e.name);
        ExpectPlainNames({{0, e.role, e.name, "", "", "", e.keys}});
    }
    In().Key(XK_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), menu); }));

    // Settings: the offsets are spin buttons of 0 to 40, named by their labels; the arrow keys
    // change the value the reader gets.
    Command(XK_o);
    if (HasFatalFailure()) return;
    Tree settings = ReadWindow(text::SettingCaption);
    ASSERT_FALSE(settings.empty()) << "no settings dialog";
    EXPECT_EQ(settings.front().role, "dialog");
    ExpectSaid(settings, {{"panel", text::SettingGroup, "", ""},
                          {"spin button", text::SettingHorizontal, "", "10 [0, 40]"},
                          {"spin button", text::SettingVertical, "", "10 [0, 40]"},
                          {"push button", "OK", "", ""},
                          {"push button", "キャンセル", "", ""}});
    EXPECT_EQ(Find(settings, "text", text::SettingHorizontal), nullptr) << "still read as text";
    ExpectPlainNames(settings);
    In().Key(XK_Up);
    settings = ReadWindow(text::SettingCaption, [](const Tree& w) {
        const Accessible* x = Find(w, "spin button", text::SettingHorizontal);
        return x != nullptr && x->value == "11 [0, 40]";
    });
    ExpectSaid(settings, {{"spin button", text::SettingHorizontal, "", "11 [0, 40]"}});
    const ::Window dialog = FindWindow(Dpy(), "TSettingForm", text::SettingCaption);
    for (unsigned long key : {XK_Tab, XK_Tab, XK_Tab, XK_Return}) In().Key(key);  // Cancel
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), dialog); })) << "Cancel did not close the dialog";

    // Version: the picture named for what it shows.
    Command(XK_v);
    if (HasFatalFailure()) return;
    const Tree version = ReadWindow(text::VersionCaption);
    ASSERT_FALSE(version.empty()) << "no version dialog";
    ExpectSaid(version, {{"image", text::AppPictureName, "", ""},
                         {"label", text::VersionLine, "", ""},
                         {"push button", "OK", "", ""}});
    ExpectPlainNames(version);
    const ::Window versionDialog = FindWindow(Dpy(), "TVersionForm", text::VersionCaption);
    In().Key(XK_Return);
    ASSERT_TRUE(WaitUntil([&] { return !WindowViewable(Dpy(), versionDialog); })) << "OK did not close the dialog";

    // Help: a frame; the page named by its title, the contents by theirs.
    Command(XK_h);
    if (HasFatalFailure()) return;
    const Tree help = ReadWindow(text::HelpWindowTitle,
                                 [](const Tree& w) { return Find(w, "label", "Lumivex について") != nullptr; });
    ASSERT_FALSE(help.empty()) << "no help viewer showing its first page:\n" << ToString(reader_->Read());
    EXPECT_EQ(help.front().role, "frame");
    ExpectSaid(help, {{"label", "Lumivex について", "", ""},
                      {"tree", text::HelpContentsTitle, "", ""},
                      {"push button", text::HelpBack, "", ""},
                      {"push button", text::HelpForward, "", ""}});
    ExpectPlainNames(help);
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// While tracking, the snapshot has the keyboard: a screen reader names it in the user's language
// and tells how it ends; the overlay's lines are named by what they show, the distance's only
// while it shows (a button held).
TEST_F(AccessibilityTest, TrackingSaysWhatIsShownAndHowItEnds) {
    LaunchRead();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(ReadWindow(text::MainCaption).empty()) << "the program is not on the accessibility bus";
    reader_->Watch();
    ClickStartButton();
    WaitTracking();
    if (HasFatalFailure()) return;

    In().MoveTo(300, 200);
    const auto positionShown = [](const std::string& text) {
        return [text](const Tree& t) {
            const Tree overlay = WindowOf(t, text::OverlayName);
            const Accessible* line = Find(overlay, "filler", text::OverlayPositionName);
            const Tree labels = ChildrenOf(overlay, line);
            return line != nullptr && line->Has("showing") && !labels.empty() && labels.front().name == text;
        };
    };
    Tree tree = reader_->ReadWhen(positionShown(Coord(300, 200)));
    const Tree snapshot = WindowOf(tree, text::SnapshotName);
    ASSERT_FALSE(snapshot.empty()) << ToString(tree);
    EXPECT_EQ(snapshot.front().role, "frame");
    EXPECT_EQ(snapshot.front().description, text::EscHint);
    EXPECT_TRUE(snapshot.front().Has("active")) << ToString(tree);
    for (const Accessible& a : tree)
        if (a.depth == 0 && a.name != text::SnapshotName) {
            EXPECT_FALSE(a.Has("active")) << a.name << " is active too";
        }
    Tree overlay = WindowOf(tree, text::OverlayName);
    ASSERT_FALSE(overlay.empty()) << ToString(tree);
    EXPECT_TRUE(overlay.front().Has("showing"));
    EXPECT_TRUE(positionShown(Coord(300, 200))(tree)) << ToString(overlay);
    const Accessible* distance = Find(overlay, "filler", text::OverlayDistanceName);
    ASSERT_NE(distance, nullptr) << ToString(overlay);
    EXPECT_FALSE(distance->Has("showing")) << "the hidden second line is reported as shown";
    ExpectPlainNames(tree);

    // Activation went to the snapshot, by its name.
    bool activated = false;
    for (const AccessibilityEvent& e : reader_->Events())
        if (e.kind.rfind("window:activate", 0) == 0 && e.name == text::SnapshotName) activated = true;
    EXPECT_TRUE(activated) << "no activation of " << text::SnapshotName;

    // A button held: the distance line shows, with the distance as its text.
    In().ButtonDown(1);
    In().MoveTo(340, 230);
    tree = reader_->ReadWhen([](const Tree& t) {
        const Accessible* d = Find(WindowOf(t, text::OverlayName), "filler", text::OverlayDistanceName);
        return d != nullptr && d->Has("showing");
    });
    overlay = WindowOf(tree, text::OverlayName);
    distance = Find(overlay, "filler", text::OverlayDistanceName);
    ASSERT_NE(distance, nullptr);
    EXPECT_TRUE(distance->Has("showing")) << ToString(overlay);
    const Tree distanceLabel = ChildrenOf(overlay, distance);
    ASSERT_FALSE(distanceLabel.empty());
    EXPECT_TRUE(std::regex_match(distanceLabel.front().name, std::regex(R"(\d+, \d+)"))) << distanceLabel.front().name;
    In().ButtonUp(1);
    EscAndWaitIdle();
}

}  // namespace
}  // namespace lumivex::e2e
