// The compiled help file carries the viewer title that the program looks the viewer up by, in
// code page 932: a project compiled from UTF-8 would show (and be searched under) a garbled title.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Texts.h"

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

}  // namespace
}  // namespace lumivex
