// The Wayland capture and cover on headless sway with two outputs (the second at scale 2): what the
// screen shows under the cover, and where the pointer and the keys arrive.
// gtest before Xlib (through the harness): Xlib defines None and Bool.
#include <gtest/gtest.h>

#include "SwayHarness.h"

#include <cstdlib>
#include <string>

namespace lumivex::e2e::wayland {
namespace {

constexpr uint32_t kRed = 0xC02020, kBlue = 0x2040C0;
constexpr unsigned kButtonLeft = 272;  // BTN_LEFT
constexpr unsigned kKeyEsc = 1;        // KEY_ESC

std::string TestName() {
    return SafeFileName(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                        std::string("_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The test window's colour, whose low bits of red and green carry a pattern.
bool IsColour(const Image& img, uint32_t rgb) {
    const Rgb c = img.At(img.width / 2, img.height / 2), want = Rgb::From(rgb);
    return std::abs(c.r - want.r) <= 7 && std::abs(c.g - want.g) <= 7 && c.b == want.b;
}

class CoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = sway_.Start({LUMIVEX_WL_INPUT}, "input");
        ASSERT_TRUE(input_->WaitForLine("ready")) << input_->Output();
    }

    // Starts a window of one colour on the output that has the focus and waits until it is seen.
    std::unique_ptr<UserProcess> ShowWindow(const std::string& output, uint32_t rgb, const std::string& id) {
        EXPECT_TRUE(sway_.Msg("focus output " + output));
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06X", rgb);
        auto w = sway_.Start({LUMIVEX_WL_WINDOW, colour, id}, id);
        EXPECT_TRUE(w->WaitForLine("shown")) << w->Output();
        EXPECT_TRUE(WaitUntil([&] {
            const auto shot = sway_.Screenshot(output);
            return shot && IsColour(*shot, rgb);
        })) << id << " never showed on " << output;
        return w;
    }

    std::unique_ptr<UserProcess> Cover() {
        auto probe = sway_.Start({LUMIVEX_WL_COVER_PROBE}, "probe");
        EXPECT_TRUE(probe->WaitForLine("covered")) << probe->Output();
        return probe;
    }

    // Moves the virtual pointer to the middle of the layout unit (x, y) and waits until sway took it.
    void MoveTo(int x, int y) {
        const Geometry b = sway_.LayoutBounds();
        Command("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " +
                std::to_string(2 * b.width) + " " + std::to_string(2 * b.height));
    }
    void Command(const std::string& line) {
        ASSERT_TRUE(input_->WriteLine(line));
        ASSERT_TRUE(input_->WaitForLine("ok", commands_++)) << line << "\n" << input_->Output();
    }

    Sway sway_;
    std::unique_ptr<UserProcess> input_;
    size_t commands_ = 0;
};

// A window closed after the capture still shows under the cover, on both outputs, pixel for pixel
// as before (the scaled output included); the live screen comes back when the cover goes.
TEST_F(CoverTest, FrozenPictureOutlivesClosedWindowsOnBothOutputs) {
    auto red = ShowWindow("HEADLESS-1", kRed, "lumivex-red");
    auto blue = ShowWindow("HEADLESS-2", kBlue, "lumivex-blue");
    const auto before1 = sway_.Screenshot("HEADLESS-1");
    const auto before2 = sway_.Screenshot("HEADLESS-2");
    ASSERT_TRUE(before1 && before2);
    ASSERT_EQ(before2->width, 800);  // physical pixels of the scaled output

    auto probe = Cover();
    red->Kill();
    blue->Kill();
    ASSERT_TRUE(WaitUntil([&] {
        const std::string tree = sway_.Tree();
        return !tree.empty() && tree.find("lumivex-red") == std::string::npos &&
               tree.find("lumivex-blue") == std::string::npos;
    })) << "the windows did not close";

    const auto covered1 = sway_.Screenshot("HEADLESS-1");
    const auto covered2 = sway_.Screenshot("HEADLESS-2");
    ASSERT_TRUE(covered1 && covered2);
    SaveArtifact(*covered1, TestName() + "_covered1");
    SaveArtifact(*covered2, TestName() + "_covered2");
    EXPECT_EQ(CountDifferent(*before1, *covered1), 0);
    EXPECT_EQ(CountDifferent(*before2, *covered2), 0);

    probe->Kill();
    EXPECT_TRUE(WaitUntil([&] {
        const auto live = sway_.Screenshot("HEADLESS-1");
        return live && !IsColour(*live, kRed);
    })) << "the closed window was still on screen without the cover";
}

// Pointer positions reach the cover as physical pixels of the output under them (layout * scale
// within the output, never past its last pixel); buttons and keys arrive too.
TEST_F(CoverTest, PointerArrivesInPhysicalPixelsAndKeysArrive) {
    auto probe = Cover();
    struct Case {
        int x, y;  // layout units; the pointer goes to the middle of the unit (+0.5)
        const char* expected;
    } cases[] = {
        {10, 20, "motion 0 10 20"},
        {639, 479, "motion 0 639 479"},    // last pixel of the first output
        {640, 0, "motion 1 1 1"},          // first unit of the scaled output: pixel floor(0.5 * 2)
        {740, 50, "motion 1 201 101"},
        {1039, 299, "motion 1 799 599"},   // last pixel of the scaled output
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        MoveTo(c.x, c.y);
        EXPECT_TRUE(probe->WaitForExactLine(c.expected)) << probe->Output();
    }

    MoveTo(700, 100);
    Command("down " + std::to_string(kButtonLeft));
    Command("up " + std::to_string(kButtonLeft));
    EXPECT_TRUE(probe->WaitForExactLine("down 1 272 121 201")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("up 1 272 121 201")) << probe->Output();

    Command("key " + std::to_string(kKeyEsc));
    EXPECT_TRUE(probe->WaitForExactLine("key 1")) << probe->Output();
    EXPECT_TRUE(probe->WaitForExactLine("keyup 1")) << probe->Output();
}

}  // namespace
}  // namespace lumivex::e2e::wayland
