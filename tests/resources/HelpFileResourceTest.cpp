// The compiled help file carries the viewer title that the program looks the viewer up by, in
// code page 932: a project compiled from UTF-8 would show (and be searched under) a garbled title.
// The Linux program's pages are the same sources in UTF-8, and say so.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/Texts.h"

namespace lumivex {
namespace {

std::string ToCp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
    std::string in = utf8, out(utf8.size() * 2, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) throw std::runtime_error("cannot convert to CP932");
    out.resize(out.size() - outLeft);
    return out;
}

TEST(HelpFile, IsACompiledHelpFileTitledInCodePage932) {
    std::ifstream in(LUMIVEX_HELP_FILE, std::ios::binary);
    ASSERT_TRUE(in) << LUMIVEX_HELP_FILE;
    const std::string chm((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(chm.size(), 4u);
    EXPECT_EQ(chm.substr(0, 4), "ITSF");

    const std::string title = ToCp932(text::HelpWindowTitle);
    ASSERT_NE(title, text::HelpWindowTitle);  // the title has Japanese characters
    EXPECT_NE(chm.find(title), std::string::npos) << "no CP932 title \"" << text::HelpWindowTitle << "\"";
    EXPECT_EQ(chm.find(text::HelpWindowTitle), std::string::npos) << "title stored as UTF-8";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Strict UTF-8: no stray Shift_JIS byte survived.
bool ValidUtf8(const std::string& s) {
    iconv_t cd = iconv_open("UTF-8", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no UTF-8 converter");
    std::string in = s, out(s.size() + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t rc = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    return rc != static_cast<size_t>(-1) && inLeft == 0;
}

TEST(HelpPages, AreTheManualsSourcesDeclaredAsUtf8) {
    for (const char* page : {"Lumivex.hhc", "index.htm", "tracking.htm", "reading.htm", "settings.htm", "monitors.htm"}) {
        SCOPED_TRACE(page);
        const std::string source = Slurp(std::string(LUMIVEX_RESOURCES_DIR) + "/help/" + page);
        const std::string built = Slurp(std::string(LUMIVEX_HELP_PAGES) + "/" + page);
        EXPECT_TRUE(ValidUtf8(built));
        EXPECT_NE(built.find("charset=utf-8"), std::string::npos);
        EXPECT_EQ(built.find("shift_jis"), std::string::npos) << "a page that says Shift_JIS is shown garbled";
        std::string expected = source;
        expected.replace(expected.find("charset=shift_jis"), 17, "charset=utf-8");
        EXPECT_EQ(built, expected) << "the page differs from its source beyond its charset";
    }
    // The first page reads as Japanese text in UTF-8 (a converted copy would not match).
    EXPECT_NE(Slurp(std::string(LUMIVEX_HELP_PAGES) + "/index.htm").find("Lumivex について"), std::string::npos);
}

}  // namespace
}  // namespace lumivex
