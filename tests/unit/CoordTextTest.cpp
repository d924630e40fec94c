#include <gtest/gtest.h>

#include "core/MainUnit.h"
#include "core/Types.h"

namespace lumivex {
namespace {

TEST(CoordText, FormatsSignedPairsWithoutPadding) {
    struct Case {
        int32_t x, y;
        const char* text;
    } cases[] = {
        {0, 0, "0, 0"},
        {5, 7, "5, 7"},
        {-1280, 20, "-1280, 20"},
        {1000, -1000, "1000, -1000"},
        {INT32_MIN, INT32_MAX, "-2147483648, 2147483647"},
    };
    for (const Case& c : cases) EXPECT_EQ(CoordText(c.x, c.y), c.text);
}

TEST(ExtractFilePath, KeepsTheLastSeparatorOfThePathsSystem) {
    struct Case {
        const char* path;
        const char* separators;
        const char* folder;
    } cases[] = {
        {"C:\\Tools\\Lumivex.exe", "\\/:", "C:\\Tools\\"},
        {"C:\\Tools/sub\\Lumivex.exe", "\\/:", "C:\\Tools/sub\\"},
        {"D:Lumivex.exe", "\\/:", "D:"},
        {"Lumivex.exe", "\\/:", ""},
        {"/opt/lumivex/lumivex", "/", "/opt/lumivex/"},
        {"/opt/a\\b:c", "/", "/opt/"},  // a Linux file name may hold both
        {"lumivex", "/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractFilePath(c.path, c.separators), c.folder) << c.path;
}

}  // namespace
}  // namespace lumivex
