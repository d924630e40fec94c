/*
 * Drives the settings file from both ends: text written into the test's private folder is loaded
 * while the main form is created, and closing or saving the form writes it back. Order matters,
 * since a file has to be in place before Create(), and Fresh() gives a new desktop and no form but
 * keeps the folder, so what one program saved the next one reads. The dialog tests install a
 * callback on the fake desktop first, and it plays the user while the menu handler runs.
 */
#include <fstream>
#include <iterator>

#include "ProgramFixture.h"
#include "core/SettingDlg.h"
#include "core/Texts.h"
#include "core/VersionDlg.h"

namespace lumivex::test {
namespace {

// Binary mode keeps CR LF as stored, so the byte-exact comparisons hold on every platform. A file
// that cannot be opened reads as an empty string.
std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Settings : public ProgramTest {
protected:
    std::filesystem::path Ini() const { return dir.Path() / "Lumivex.ini"; }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next Create().
    void WriteIni(const std::string& s) { std::ofstream(Ini(), std::ios::binary) << s; }
};

// Each value is judged alone: Dposx=0 survives beside Dposy=abc, which falls back to 10. Offsets
// must lie in 0 to 40, so 41 and -1 are replaced rather than clamped. Window positions take the
// full 32-bit range, and 2147483648, one past it, gives 0.
TEST_F(Settings, LoadTakesValidValuesAndReplacesTheRest) {
    struct Case {
        const char* file;
        Point mainPos;
        Point offset;
    } cases[] = {
        {"[Setting]\r\nDposx=40\r\nDposy=0\r\n", {0, 0}, {40, 0}},
        {"[Setting]\r\nDposx=41\r\nDposy=-1\r\n", {0, 0}, {10, 10}},
        {"[Setting]\r\nDposx=0\r\nDposy=abc\r\n", {0, 0}, {0, 10}},
        {"[Setting]\r\nDposy=\r\n", {0, 0}, {10, 10}},
        {"[Setting]\r\nDposy=12abc\r\n", {0, 0}, {10, 10}},
        {"[Setting]\r\nDposy=0x14\r\n", {0, 0}, {10, 20}},
        {"[Setting]\r\nDposx=\"12\"\r\nDposy=' 7 '\r\n", {0, 0}, {12, 7}},
        {"[setting]\r\nDPOSX=5\r\n", {0, 0}, {5, 10}},
        {"[Form]\r\nLeft=-1280\r\nTop=2147483647\r\n", {-1280, INT32_MAX}, {10, 10}},
        {"[Form]\r\nLeft=2147483648\r\nTop=-2147483649\r\n", {0, 0}, {10, 10}},
        {"garbage\xff\r\n[[[\r\n=\r\n", {0, 0}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        WriteIni(c.file);
        Create();
        EXPECT_EQ(desk.mainPos, c.mainPos);
        EXPECT_EQ(form->DisplayOffset, c.offset);
        form.reset();
    }
}

TEST_F(Settings, NoFileGivesDefaultsAndTheFirstCloseWritesTheExactFile) {
    Create();
    EXPECT_EQ(desk.mainPos, (Point{0, 0}));
    EXPECT_EQ(form->DisplayOffset, (Point{10, 10}));
    // Only the desktop's window position changes here, so the 37 and -4 in the file show that
    // closing asks the desktop instead of reusing the loaded values.
    desk.mainPos = {37, -4};
    form->FormClose();
    EXPECT_EQ(Read(Ini()), "[Form]\r\nLeft=37\r\nTop=-4\r\n\r\n[Setting]\r\nDposx=10\r\nDposy=10\r\n");
}

TEST_F(Settings, SaveKeepsForeignKeysAndSectionsAndEveryValueRoundTrips) {
    WriteIni("; mine\r\n[Form]\r\nLeft=1\r\nColour=blue\r\n[Extra]\r\na=b\r\n");
    // Covers each allowed offset in both coordinates. X and Y run in opposite directions, so
    // swapped keys would show at every v but 20.
    for (int v = 0; v <= 40; ++v) {
        Fresh();
        Create();
        form->DisplayOffset = {v, 40 - v};
        desk.mainPos = {-v * 100, v};
        form->FormClose();
        form.reset();
        // Drops the form and desktop that hold the values, which leaves the file as their only
        // source for the second load.
        Fresh();
        Create();
        ASSERT_EQ(form->DisplayOffset, (Point{v, 40 - v}));
        ASSERT_EQ(desk.mainPos, (Point{-v * 100, v}));
        form.reset();
    }
    const std::string text = Read(Ini());
    // After the last pass, v = 40: Left is replaced in place with -4000, and the missing Top is
    // added at the end of its own section, before [Extra].
    EXPECT_NE(text.find("; mine\r\n[Form]\r\nLeft=-4000\r\nColour=blue\r\nTop=40\r\n[Extra]\r\na=b\r\n"),
              std::string::npos)
        << text;
}

TEST_F(Settings, UnwritableFileStillLoadsAndTheSaveNamesThePath) {
    // A plain file stands where the folder should be, so opening anything below it fails without
    // relying on access rights.
    std::ofstream(dir.Path() / "ro") << "x";
    desk.settingsDir = (dir.Path() / "ro").string() + "/";
    Create();
    EXPECT_EQ(form->DisplayOffset, (Point{10, 10}));
    try {
        form->SaveSettings();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), (dir.Path() / "ro").string() + "/Lumivex.ini に書き込めません");
    }
}

// The values a file held that the load could not read were never seen: the save is refused
// with the error box even when the file can be read by the time the main window closes.
TEST_F(Settings, AFileTheLoadCouldNotReadIsNeverOverwritten) {
    // A directory under the file's name makes the read fail although the path exists, which
    // differs from having no file.
    std::filesystem::create_directory(Ini());
    Create();
    EXPECT_EQ(form->DisplayOffset, (Point{10, 10}));
    std::filesystem::remove(Ini());
    WriteIni("[Setting]\r\nDposx=3\r\n[Mine]\r\nk=v\r\n");
    form->FormClose();
    EXPECT_EQ(desk.errors, (std::vector<std::string>{Ini().string() + " に書き込めません"}));
    EXPECT_EQ(desk.Count("WriteSettingsFile"), 0u);
    EXPECT_EQ(Read(Ini()), "[Setting]\r\nDposx=3\r\n[Mine]\r\nk=v\r\n");
}

TEST_F(Settings, DialogWritesOnlyChangedCoordinatesOnOk) {
    struct Case {
        const char* name;
        int16_t x, y;
        bool ok;
        Point result;
    } cases[] = {
        {"OK without change", 10, 10, true, {10, 10}},
        {"only Y changed", 10, 33, true, {10, 33}},
        {"both changed", 0, 40, true, {0, 40}},
        {"Cancel", 25, 5, false, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Create();
        // Runs inside PMIsettingClick, while SettingForm must point at the open dialog. No file
        // exists, so both spinners start at the default 10.
        desk.onSettingDialog = [&](TSettingForm& d) {
            EXPECT_EQ(SettingForm, &d);
            EXPECT_EQ(d.UDposx, 10);
            EXPECT_EQ(d.UDposy, 10);
            d.UDposx = c.x;
            d.UDposy = c.y;
            c.ok ? d.BTNokClick() : d.BTNcancelClick();
        };
        form->PMIsettingClick();
        EXPECT_EQ(form->DisplayOffset, c.result);
        EXPECT_EQ(SettingForm, nullptr);
        EXPECT_FALSE(std::filesystem::exists(Ini())) << "the file changes only at close";
        form.reset();
    }
}

TEST_F(Settings, OkKeepsACoordinateWhoseSpinnerIsUnchanged) {
    Create();
    desk.onSettingDialog = [&](TSettingForm& d) {
        d.UDposy = 30;
        // X's spinner still shows 10, its starting value, so OK leaves the 3 alone and writes just
        // Y.
        form->DisplayOffset.X = 3;  // not the dialog's to overwrite: its spinner still shows Initial
        d.BTNokClick();
    };
    form->PMIsettingClick();
    EXPECT_EQ(form->DisplayOffset, (Point{3, 30}));
}

TEST(SettingSpinner, StepsWithinZeroToFortyWithoutWrap) {
    struct Case {
        int16_t from;
        int delta;
        int16_t to;
    } cases[] = {{40, 1, 40}, {0, -1, 0}, {39, 1, 40}, {1, -1, 0}, {10, 1, 11}, {10, -1, 9}};
    for (const Case& c : cases) EXPECT_EQ(TSettingForm::Step(c.from, c.delta), c.to);
}

TEST_F(Settings, VersionDialogIsNewEachTimeAndClearedAfter) {
    Create();
    std::vector<TVersionForm*> seen;
    desk.onVersionDialog = [&](TVersionForm& d) {
        EXPECT_EQ(VersionForm, &d);
        seen.push_back(&d);
        d.BTNokClick();
    };
    form->PMIversionClick();
    EXPECT_EQ(VersionForm, nullptr);
    form->PMIversionClick();
    // The count is compared, not the pointers: a second dialog may be given the first one's
    // address.
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace lumivex::test
