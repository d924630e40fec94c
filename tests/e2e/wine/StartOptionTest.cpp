// Lumivex.exe /start: the running copy takes the start as from its button, found as a second start
// finds it, by a registered message that carries nothing else; with none running the program starts
// tracking at once.
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

using StartOptionTest = LumivexWineTest;

// Each spelling starts the running copy, which another window had the foreground from: tracking
// as from the button (the main window hidden, never brought forward; the overlay follows; Esc ends
// it and the main window is back) and the command ends with 0. While tracking, a start is refused
// (255) and tracking goes on.
TEST_F(StartOptionTest, RunningCopyTakesTheStartAndTheCommandEndsWithZero) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    int point = 0;
    for (const char* option : {"/start", "-start", "--start", "/START"}) {
        SCOPED_TRACE(option);
        const uintptr_t other = probe_->KeyWindow({600, 400, 900, 600});
        probe_->Activate(other);
        ASSERT_TRUE(e2e::WaitUntil([&] {
            auto fg = probe_->Foreground();
            return fg && fg->hwnd == other;
        }));
        auto start = StartLumivex({}, {option});
        const auto status = start->WaitExit();
        ASSERT_TRUE(status) << "the command did not end";
        EXPECT_EQ(*status, 0);
        ASSERT_TRUE(WaitTracking());
        auto mains = probe_->TopLevel("TMainForm", "Lumivex");
        ASSERT_EQ(mains.size(), 1u) << "the command made a main window of its own";
        EXPECT_FALSE(mains[0].visible) << "the main window was brought forward";
        if (point == 0) Shot("tracking-after-start-option");

        auto again = StartLumivex({}, {option});
        const auto busy = again->WaitExit();
        ASSERT_TRUE(busy);
        EXPECT_EQ(*busy, 255) << "a start while tracking";

        const int x = 200 + 50 * point, y = 150 + 40 * point++;
        input_->MoveTo(x, y);
        EXPECT_TRUE(WaitOverlayTextIsAt(x, y)) << "the overlay does not follow";
        input_->Key(XK_Escape);
        EXPECT_TRUE(WaitIdle());
        probe_->Destroy(other);
    }
    EXPECT_TRUE(main_->Running());
}

// The message with anything in it is not the request: answered 0, nothing starts. The bare
// message starts, and is answered as taken; the next, while starting, is not.
TEST_F(StartOptionTest, TheMessageCarriesNothingButTheRequest) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    const std::string name = text::StartRequestMessageName;
    EXPECT_EQ(probe_->SendRegistered(main->hwnd, name, 1, 0), 0);
    EXPECT_EQ(probe_->SendRegistered(main->hwnd, name, 0, 0x1234), 0);
    EXPECT_EQ(probe_->SendRegistered(main->hwnd, name + "x", 0, 0), 0) << "another message";
    EXPECT_TRUE(WaitMain(true)) << "something started";
    EXPECT_EQ(probe_->SendRegistered(main->hwnd, name, 0, 0), 0x4C56);
    EXPECT_EQ(probe_->SendRegistered(main->hwnd, name, 0, 0), 0) << "taken twice";
    ASSERT_TRUE(WaitTracking());
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
    EXPECT_TRUE(main_->Running());
}

// With none running, /start runs the program and tracks at once; Esc brings the main window. A
// plain second start is still refused with 255 and starts nothing.
TEST_F(StartOptionTest, NoCopyRunningStartsTrackingAtOnce) {
    main_ = StartLumivex({}, {"/start"});
    ASSERT_TRUE(WaitTracking()) << "no tracking";
    input_->MoveTo(320, 240);
    EXPECT_TRUE(WaitOverlayTextIsAt(320, 240));
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle());
    auto plain = StartLumivex();
    const auto status = plain->WaitExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 255);
    EXPECT_TRUE(WaitMain(true));
    EXPECT_FALSE(probe_->TopLevel("TDesktopForm", text::DesktopCaption).at(0).visible);
    EXPECT_TRUE(main_->Running());
}

}  // namespace
}  // namespace lumivex::wine
