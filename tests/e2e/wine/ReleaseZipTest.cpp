// The Windows release as a user gets it: the zip unpacked into a folder whose path holds a space and
// Japanese, in a prefix of its own, and Lumivex.exe started from there.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

// Where the user unpacks the zip, as Windows and as this machine name it.
constexpr const char* kWindowsFolder = "C:\\ツール\\Lumivex テスト";
constexpr const char* kUnixFolder = "drive_c/ツール/Lumivex テスト";

fs::path ReleaseZip() {
    const char* given = std::getenv("LUMIVEX_RELEASE_ZIP");
    return given && *given ? fs::path(given) : fs::path(LUMIVEX_RELEASE_ZIP);
}

// The files under a folder, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.insert(line);
    }
    return lines;
}

class ReleaseZipTest : public LumivexWineTest {
protected:
    void SetUp() override {
        LumivexWineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(ReleaseZip())) << ReleaseZip() << " is missing: scripts/package makes it";
        folder_ = Prefix() / kUnixFolder;
        std::error_code ec;
        fs::remove_all(folder_, ec);
        fs::create_directories(folder_);
        e2e::Process::Options quiet;
        quiet.log = ArtifactPath("unzip.log");
        ASSERT_EQ(e2e::Run({"unzip", "-q", ReleaseZip().string(), "-d", folder_.string()}, quiet), 0)
            << "unzip failed (" << quiet.log << ")";
    }
    void TearDown() override {
        LumivexWineTest::TearDown();
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_.parent_path(), ec);
    }

    fs::path folder_;
};

// Started from the unpacked folder it shows its window, the version dialog and the help file beside
// it, and at exit writes its settings there; the zip holds exactly the four files.
TEST_F(ReleaseZipTest, StartsFromAFolderWithASpaceAndJapaneseAndKeepsEverythingThere) {
    const std::set<std::string> shipped = {"Lumivex/Lumivex.exe", "Lumivex/Lumivex.chm", "Lumivex/README.txt",
                                           "Lumivex/LICENSE.txt"};
    ASSERT_EQ(FilesUnder(folder_), shipped);
    const fs::path app = folder_ / "Lumivex";
    const std::string exe = std::string(kWindowsFolder) + "\\Lumivex\\Lumivex.exe";
    // Started as Explorer would: by its full Windows path, its own folder as the working folder.
    main_ = std::make_unique<e2e::Process>(std::vector<std::string>{"wine", exe},
                                           WineProgram(x_->DisplayName(), app, ArtifactPath("lumivex.log")));
    auto main = WaitMain(true);
    ASSERT_TRUE(main) << "no main window from " << exe;

    MenuCommand(main->hwnd, XK_v);
    auto dialog = WaitWindow("", text::VersionCaption, true);
    ASSERT_TRUE(dialog) << "no version dialog";
    EXPECT_TRUE(Control(dialog->hwnd, text::VersionLine)) << "the dialog does not show " << text::VersionLine;
    Shot("version-dialog");
    ClickControl(dialog->hwnd, text::ButtonOk);
    ASSERT_TRUE(WaitGone(text::VersionCaption));

    MenuCommand(main->hwnd, XK_h);
    ASSERT_TRUE(WaitWindow("", text::HelpWindowTitle, true, 60s)) << "no window titled " << text::HelpWindowTitle;
    Shot("help-viewer");
    // The viewer was given the help file beside the program.
    const auto viewers = e2e::FindProcesses("hh.exe", "WINEPREFIX=" + Prefix().string());
    ASSERT_EQ(viewers.size(), 1u);
    std::string command = ReadFile("/proc/" + std::to_string(viewers[0]) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    EXPECT_NE(command.find(std::string(kWindowsFolder) + "\\Lumivex\\Lumivex.chm"), std::string::npos)
        << "the viewer's command line: " << command;

    ExitAfterHelp(*main, *main_);
    EXPECT_TRUE(WaitGone(text::HelpWindowTitle)) << "the viewer outlived the program";
    std::set<std::string> after = shipped;
    after.insert("Lumivex/Lumivex.ini");
    EXPECT_EQ(FilesUnder(folder_), after) << "the settings file is not (only) beside the program";
    const auto ini = Lines(ReadFile(app / "Lumivex.ini"));
    for (const char* line : {"[Form]", "Left=0", "Top=0", "[Setting]", "Dposx=10", "Dposy=10"})
        EXPECT_TRUE(ini.count(line)) << "no line " << line << " in the settings file";
}

}  // namespace
}  // namespace lumivex::wine
