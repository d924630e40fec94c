#include <fstream>
#include <iterator>

#include "IniFile.h"
#include "ProgramFixture.h"

namespace lumivex::test {
namespace {

std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Write(const std::filesystem::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(ParseIniInteger, AcceptsWholeSigned32BitNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"40", 40},
        {"-1", -1},
        {"+7", 7},
        {"0", 0},
        {"007", 7},
        {" 12 ", 12},
        {"0x14", 20},
        {"0X1f", 31},
        {"$14", 20},
        {"$7FFFFFFF", INT32_MAX},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"-0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(IniFile, ReadsByCaseInsensitiveNamesWithDefaults) {
    TempDir dir;
    const auto path = dir.path() / "a.ini";
    Write(path, "; comment\r\n[form]\r\nLEFT=-1280\r\ntop = 5\r\n[Setting]\r\nDposx=abc\r\n[Other]\r\nDposy=3\r\n");
    IniFile ini(path.string());
    EXPECT_EQ(ini.ReadInteger("Form", "Left", 0), -1280);
    EXPECT_EQ(ini.ReadInteger("FORM", "Top", 0), 5);
    EXPECT_EQ(ini.ReadInteger("Setting", "Dposx", 10), 10) << "no number";
    EXPECT_EQ(ini.ReadInteger("Setting", "Dposy", 10), 10) << "the key lives in another section";
    EXPECT_EQ(IniFile((dir.path() / "missing.ini").string()).ReadInteger("Form", "Left", 99), 99);
}

TEST(IniFile, WriteChangesOnlyItsKeyAndKeepsEveryOtherByte) {
    TempDir dir;
    const auto path = dir.path() / "a.ini";
    const std::string before =
        "; my notes\r\n[Form]\r\nLeft=1\r\nExtra=keep me\r\n\r\n[Setting]\nDposx=5\n\n[Zed]\r\nk=v";
    Write(path, before);
    IniFile ini(path.string());
    ini.WriteInteger("form", "left", -300);
    EXPECT_EQ(Read(path), "; my notes\r\n[Form]\r\nLeft=-300\r\nExtra=keep me\r\n\r\n[Setting]\nDposx=5\n\n[Zed]\r\nk=v");
    ini.WriteInteger("Form", "Top", 12);  // a missing key goes at the end of its section
    ini.WriteInteger("Setting", "Dposy", 40);
    ini.WriteInteger("New", "Key", 1);  // a missing section goes at the end of the file
    EXPECT_EQ(Read(path),
              "; my notes\r\n[Form]\r\nLeft=-300\r\nExtra=keep me\r\nTop=12\r\n\r\n[Setting]\nDposx=5\nDposy=40\r\n\n"
              "[Zed]\r\nk=v\r\n\r\n[New]\r\nKey=1\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.ini.tmp")) << "no temporary file is left behind";
    size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(IniFile, UnwritablePlaceRaisesTheMessageWithThePathAndKeepsTheFile) {
    TempDir dir;
    Write(dir.path() / "plain", "x");
    const std::string path = (dir.path() / "plain" / "Lumivex.ini").string();
    IniFile ini(path);
    try {
        ini.WriteInteger("Form", "Left", 1);
        FAIL() << "no error";
    } catch (const IniFileError& e) {
        EXPECT_EQ(std::string(e.what()), path + " に書き込めません");
    }
    EXPECT_EQ(ini.ReadInteger("Form", "Left", 7), 7);
    EXPECT_EQ(Read(dir.path() / "plain"), "x");
}

}  // namespace
}  // namespace lumivex::test
