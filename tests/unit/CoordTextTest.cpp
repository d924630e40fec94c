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

TEST(ExtractFilePath, KeepsTheLastSeparator) {
    EXPECT_EQ(ExtractFilePath("C:\\Tools\\Lumivex.exe"), "C:\\Tools\\");
    EXPECT_EQ(ExtractFilePath("/opt/lumivex/lumivex"), "/opt/lumivex/");
    EXPECT_EQ(ExtractFilePath("D:Lumivex.exe"), "D:");
    EXPECT_EQ(ExtractFilePath("Lumivex.exe"), "");
}

}  // namespace
}  // namespace lumivex
