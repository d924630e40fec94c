// The picture built into the program is the committed Lumivex48.png and decodes as the dialog needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "AppPicture.h"
#include "core/Png.h"

namespace lumivex {
namespace {

TEST(AppPictureResource, IsTheCommittedPngByteForByte) {
    std::ifstream in(std::filesystem::path(LUMIVEX_RESOURCES_DIR) / "Lumivex48.png", std::ios::binary);
    const std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(file.empty());
    const std::span<const uint8_t> embedded = AppPicturePng();
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin(), file.end()));

    const Image img = DecodePng(embedded);
    EXPECT_EQ(img.width, 48);
    EXPECT_EQ(img.height, 48);
}

}  // namespace
}  // namespace lumivex
