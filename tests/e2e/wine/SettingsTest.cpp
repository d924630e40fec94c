// The display offset: read from the settings file, edited in the settings dialog, written back
// only when the main window closes; the file as Windows users leave it (UTF-16, quoted values,
// read-only) through the system's profile functions.
#include <X11/keysym.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/Layout.h"
#include "LumivexWineTest.h"
#include "core/Texts.h"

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
    // Where the overlay goes for a cursor at (300, 200) in a new tracking run, waiting for it to get
    // to the offset (dx, dy).
    std::optional<Box> OverlayAt300x200(const WinInfo& main, int dx, int dy) {
        ClickControl(main.hwnd, text::StartButton);
        if (!WaitTracking()) return std::nullopt;
        input_->MoveTo(300, 200);
        auto o = WaitOverlayAt(CoordText(300, 200), Line(), 300 + Offset(dx), 200 + Offset(dy));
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

    // Esc must leave it open. The arrow key after it is the barrier: the dialog handles its keys in
    // order, so once the field shows the step, the Esc has been handled.
    input_->Key(XK_Escape);
    Press(XK_Up, 1);
    ASSERT_TRUE(WaitFields(dlg->hwnd, "11", "10")) << "Esc closed the dialog";
    ASSERT_EQ(probe_->TopLevel("", text::SettingCaption).size(), 1u) << "Esc closed the dialog";

    // The focus is in the horizontal field: the arrow keys step it.
    Press(XK_Up, 34);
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
    auto o = OverlayAt300x200(*main, 10, 10);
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
    auto o = OverlayAt300x200(*main, 25, 5);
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

    o = OverlayAt300x200(*main, 30, 0);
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

// What MSAA tells a screen reader of the fields: each is named by its own label (an edit takes
// the name of the label before it) and has its number as its value.
TEST_F(SettingsTest, EachFieldIsNamedByItsLabel) {
    WriteIni("[Setting]\r\nDposx=3\r\nDposy=27\r\n");
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    auto dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(WaitFields(dlg->hwnd, "3", "27"));
    std::vector<MsaaObject> fields;
    std::string seen;
    for (const MsaaObject& o : probe_->Msaa(dlg->hwnd)) {
        seen += std::to_string(o.depth) + " " + o.role + " \"" + o.name + "\" " + o.value + "\n";
        if (o.depth == 1 && !o.value.empty()) fields.push_back(o);
    }
    ASSERT_EQ(fields.size(), 2u) << "MSAA tells:\n" << seen;
    EXPECT_EQ(fields[0].name, text::SettingHorizontal) << seen;
    EXPECT_EQ(fields[0].value, "3");
    EXPECT_EQ(fields[1].name, text::SettingVertical) << seen;
    EXPECT_EQ(fields[1].value, "27");
    ClickControl(dlg->hwnd, text::ButtonCancel);
    EXPECT_TRUE(WaitClosed(*main));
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

// UTF-16 little-endian with its byte-order mark, from a UTF-8 text, as Windows editors save files
// (the texts here stay inside the basic plane).
std::string Utf16File(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        unsigned cp = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
        for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
        i += n;
    }
    return out;
}

std::string Utf8Of(const std::string& utf16File) {
    std::string out;
    for (size_t i = 2; i + 1 < utf16File.size(); i += 2) {
        const unsigned cp = static_cast<unsigned char>(utf16File[i]) | static_cast<unsigned char>(utf16File[i + 1]) << 8;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// A file as the user's Windows editor leaves it: UTF-16 with a byte-order mark, a quoted value,
// sections and keys of the user's. The program reads it (the main window's place, the offset the
// dialog shows) and the save at close writes it back in UTF-16, keeping what is not its own.
TEST_F(SettingsTest, Utf16FileWithQuotedValueIsReadAndWrittenBackAsUtf16) {
    WriteIni(Utf16File("; メモ\r\n[Form]\r\nLeft=120\r\nTop=90\r\n[Mine]\r\nColour=blue\r\n"
                       "[Setting]\r\nDposx=\"25\"\r\nDposy=5\r\nNote=そのまま\r\n"));
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->rect.left, 120);
    EXPECT_EQ(main->rect.top, 90);
    auto dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "25", "5")) << "the quoted value was not read";
    Press(XK_Up, 2);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "27", "5"));
    ClickControl(dlg->hwnd, text::ButtonOk);
    ASSERT_TRUE(WaitClosed(*main));

    ClickClient(main->hwnd, 20, 20);
    input_->Chord({XK_Alt_L}, XK_F4);
    auto status = main_->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    const std::string saved = ReadFile(IniPath());
    ASSERT_EQ(saved.substr(0, 2), "\xFF\xFE") << "no longer UTF-16";
    const std::string text = Utf8Of(saved);
    for (const char* part : {"; メモ\r\n", "Left=120\r\n", "Top=90\r\n", "[Mine]\r\nColour=blue\r\n",
                             "Dposx=27\r\n", "Dposy=5\r\n", "Note=そのまま\r\n"})
        EXPECT_NE(text.find(part), std::string::npos) << "no " << part << " in\n" << text;
}

// Makes a file read-only for every writer, root included, who passes over permission bits (and
// so does Wine running as root): the immutable flag then, undone when the guard goes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(fs::path path) : path_(std::move(path)) {
        fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace);
        if (geteuid() == 0) immutable_ = SetImmutable(true);
    }
    ~ReadOnlyFile() {
        if (immutable_) SetImmutable(false);
    }
    bool Holds() const { return geteuid() != 0 || immutable_; }

private:
    bool SetImmutable(bool on) {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return ok;
    }

    fs::path path_;
    bool immutable_ = false;
};

// A file the user made read-only: the values are read; at close the save fails with the error box
// naming the file, the program still ends, and the file stays as it was.
TEST_F(SettingsTest, ReadOnlyFileGivesTheErrorBoxAtCloseAndStaysUnchanged) {
    const std::string file = "[Form]\r\nLeft=40\r\nTop=30\r\n[Setting]\r\nDposx=20\r\nDposy=20\r\n";
    WriteIni(file);
    const ReadOnlyFile readOnly(IniPath());
    if (!readOnly.Holds()) GTEST_SKIP() << "running as root on a file system without the immutable flag: root writes any file";
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->rect.left, 40);
    auto dlg = OpenDialog(*main);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(WaitFields(dlg->hwnd, "20", "20"));
    Press(XK_Up, 3);  // a change the save would have to write
    ClickControl(dlg->hwnd, text::ButtonOk);
    ASSERT_TRUE(WaitClosed(*main));

    ClickClient(main->hwnd, 20, 20);
    input_->Chord({XK_Alt_L}, XK_F4);
    auto box = WaitWindow("#32770", text::ApplicationTitle, true);
    ASSERT_TRUE(box) << "no error box for the failed save";
    std::string message;
    for (const ChildInfo& c : probe_->Children(box->hwnd))
        if (c.text.find("Lumivex.ini") != std::string::npos) message = c.text;
    EXPECT_NE(message.find("Lumivex.ini に書き込めません"), std::string::npos) << "the box says: " << message;
    Shot("read-only-save-error");
    EXPECT_TRUE(main_->Running()) << "the program ended before the box was answered";
    input_->Key(XK_Return);
    auto status = main_->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(ReadFile(IniPath()), file);
}

}  // namespace
}  // namespace lumivex::wine
