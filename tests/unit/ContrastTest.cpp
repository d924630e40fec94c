// The focus indicator's contrast: WCAG's ratio, and a highlight darkened just enough.
#include <gtest/gtest.h>

#include "core/Contrast.h"

namespace lumivex {
namespace {

TEST(Contrast, RatioAsWcagMeasuresIt) {
    struct Case {
        uint32_t a, b;
        double ratio;
    } cases[] = {
        {0x000000, 0xFFFFFF, 21.0},
        {0xFFFFFF, 0x000000, 21.0},  // either order
        {0x777777, 0x777777, 1.0},
        {0x5B93B5, 0xEFEFEF, 2.91},  // Fusion's focus line as it was measured
        {0x26709E, 0xEFEFEF, 4.69},
        {0xFF5B93B5, 0x00EFEFEF, 2.91},  // the bits above the colour do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " on " << c.b);
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.005);
    }
}

TEST(Contrast, DarkenedJustEnoughKeepingTheHue) {
    const uint32_t window = 0xEFEFEF;
    struct Case {
        uint32_t colour;
        double ratio;
    } cases[] = {{0x308CC6, HighlightContrast}, {0x5B93B5, FocusContrast}, {0xFFFFFF, FocusContrast}, {0xFFFF00, 7.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        const uint32_t d = DarkenedFor(c.colour, window, c.ratio);
        EXPECT_GE(ContrastRatio(d, window), c.ratio);
        // One step lighter would not do: no darker than needed.
        const auto channel = [](uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); };
        const uint32_t lighter = (std::min(channel(d, 16) + 3, 255) << 16) | (std::min(channel(d, 8) + 3, 255) << 8) |
                                 std::min(channel(d, 0) + 3, 255);
        EXPECT_LT(ContrastRatio(lighter, window), c.ratio + 0.2);
        // The channels keep their order (the hue stays).
        EXPECT_EQ(channel(d, 16) <= channel(d, 0), channel(c.colour, 16) <= channel(c.colour, 0));
    }
    EXPECT_EQ(DarkenedFor(0x1F4E79, window, FocusContrast), 0x1F4E79u) << "already clear enough";
    EXPECT_EQ(DarkenedFor(0x808080, 0x000000, FocusContrast), 0u) << "darker never helps on black";
}

}  // namespace
}  // namespace lumivex
