/*
 * Checks settings text held in memory: parsing one value as a 32-bit integer, then reading and
 * rewriting whole files. Each test walks a table of cases, so a new case is one more row. IniText
 * takes a file's raw bytes; Read fills in the values asked for by section and key, and Written
 * returns the bytes of the changed file.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "Utf16Text.h"

namespace lumivex::test {
namespace {

using namespace std::string_literals;

// Blanks around the number are dropped, but nothing else may follow it. A number out of range
// gives no value instead of wrapping: $7FFFFFFF is 2147483647 and fits, 0x80000000 is 2147483648
// and is refused.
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

// ---- the text in memory

TEST(IniText, ReadsTheFirstSectionAndKeyOfEachNameAsTheSystemDoes) {
    // In the last row the bytes E5 65 are the unit 65E5 (日), and 3D D8 00 DE the surrogate pair
    // D83D DE00 (😀); both come out as UTF-8. The s suffix keeps the literal's zero bytes, where a
    // plain C string would end.
    struct Case {
        const char* name;
        std::string file;
        const char* left;
        const char* dposx;
    } cases[] = {
        {"case-blind names, blanks around", "; c\r\n[ form ]\r\n  LEFT = -1280 \r\n[Setting]\r\ndposx=7\r\n", "-1280", "7"},
        {"first section and first key win", "[Form]\r\nLeft=1\r\nLeft=2\r\n[Form]\r\nLeft=3\r\n", "1", ""},
        {"a key before any section or in another section", "Left=1\r\n[Other]\r\nLeft=2\r\nDposx=3\r\n", "", ""},
        {"matching quotes go, others stay", "[Form]\r\nLeft=\"-5\"\r\n[Setting]\r\nDposx='6\"\r\n", "-5", "'6\""},
        {"empty value, comment, broken header", "[Form\r\nLeft=1\r\n[Form]\r\n;Left=2\r\nLeft=\r\n", "", ""},
        {"CR alone ends a line", "[Form]\rLeft=4\r[Setting]\rDposx=5", "4", "5"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Form]\nLeft=8\n", "8", ""},
        {"UTF-16 little-endian", Utf16("[Form]\r\nLeft=9\r\n[Setting]\r\nDposx=\"10\"\r\n"), "9", "10"},
        {"UTF-16 big-endian", Utf16("[Setting]\r\nDposx=11", true), "", "11"},
        {"UTF-16 value beyond ASCII", "\xFF\xFE[\0F\0o\0r\0m\0]\0\n\0L\0e\0f\0t\0=\0\xE5\x65\x3D\xD8\x00\xDE"s, "日😀", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A key that is not found must end as empty text, so "stale" may not survive in either
        // value.
        std::vector<IniValue> v = {{"Form", "Left", "stale"}, {"SETTING", "DposX", "stale"}};
        IniText(c.file).Read(v);
        EXPECT_EQ(v[0].text, c.left);
        EXPECT_EQ(v[1].text, c.dposx);
    }
}

TEST(IniText, WritesOnlyItsKeysAndKeepsEveryOtherByte) {
    // The last entry names the first key again in other case: its text -301 wins over -300, but a
    // newly added key is spelled Left, as first given.
    const std::vector<IniValue> values = {{"Form", "Left", "-300"}, {"Form", "Top", "12"}, {"Setting", "Dposy", "40"},
                                          {"New", "Key", "1"}, {"form", "LEFT", "-301"}};
    // A replaced line keeps its indent and spelling but not the blanks around the equals sign: "
    // left = 1" becomes "  left=-301". A new key goes below its section's last filled line, before
    // the blank one.
    struct Case {
        const char* name;
        std::string before, after;
    } cases[] = {
        {"new file", "", "[Form]\r\nLeft=-301\r\nTop=12\r\n\r\n[Setting]\r\nDposy=40\r\n\r\n[New]\r\nKey=1\r\n"},
        {"mixed line ends: new lines take the first one",
         "; notes\r\n[form]\r\n  left = 1\r\nExtra=keep me\r\n\r\n[Setting]\nDposx=5\n\n[Zed]\r\nk=v",
         "; notes\r\n[form]\r\n  left=-301\r\nExtra=keep me\r\nTop=12\r\n\r\n[Setting]\nDposx=5\nDposy=40\r\n\n"
         "[Zed]\r\nk=v\r\n\r\n[New]\r\nKey=1\r\n"},
        {"LF only", "[Setting]\nDposy=1\n[Form]\nTop=2",
         "[Setting]\nDposy=40\n[Form]\nTop=12\nLeft=-301\n\n[New]\nKey=1\n"},
        {"UTF-16", Utf16("[New]\r\nKey=0\r\n", true),
         Utf16("[New]\r\nKey=1\r\n\r\n[Form]\r\nLeft=-301\r\nTop=12\r\n\r\n[Setting]\r\nDposy=40\r\n", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string once = IniText(c.before).Written(values);
        EXPECT_EQ(once, c.after);
        EXPECT_EQ(IniText(once).Written(values), once) << "a second write of the same values changes nothing";
    }
}

}  // namespace
}  // namespace lumivex::test
