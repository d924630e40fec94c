// Keys typed to the frozen screen under Wine: Ctrl+C and Ctrl+Insert put the overlay's text on the
// clipboard (read back by the probe, as any other program would), the arrows move the real
// cursor, and the overlay, the distance and the band follow the move as they follow the mouse.
#include <X11/keysym.h>

#include <cstdio>

#include "LumivexWineTest.h"
#include "core/Texts.h"

namespace lumivex::wine {
namespace {

using KeyboardTest = LumivexWineTest;

TEST_F(KeyboardTest, CopyAndArrowsOnTheSnapshot) {
    const uint32_t red = 0xFF0000;
    probe_->ColourWindow({200, 150, 600, 450}, red);
    ASSERT_TRUE(StartTracking());
    input_->MoveTo(300, 200);
    ASSERT_TRUE(WaitOverlayTextIsAt(300, 200));

    input_->Chord({XK_Control_L}, XK_c);
    EXPECT_TRUE(e2e::WaitUntil([&] { return probe_->Clipboard() == "300, 200"; }))
        << "Ctrl+C copied: " << probe_->Clipboard();
    EXPECT_TRUE(WaitOverlayTextIsAt(300, 200)) << "the copy ended tracking or hid the overlay";

    // One pixel at a time, then ten with Shift: the cursor moves and the overlay follows.
    Shot("wine-nudge-before");
    input_->Key(XK_Right);
    EXPECT_TRUE(WaitOverlayTextIsAt(301, 200)) << "the overlay did not follow the right arrow";
    EXPECT_EQ(probe_->Cursor(), std::make_pair(301, 200));
    Shot("wine-nudge-after");
    const struct {
        std::vector<unsigned long> modifiers;
        unsigned long key;
        int x, y;
    } steps[] = {
        {{}, XK_Down, 301, 201}, {{}, XK_Left, 300, 201}, {{}, XK_Up, 300, 200},
        {{XK_Shift_L}, XK_Down, 300, 210}, {{XK_Shift_R}, XK_Left, 290, 210}, {{XK_Shift_L}, XK_Right, 300, 210},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(CoordText(s.x, s.y));
        input_->Chord(s.modifiers, s.key);
        EXPECT_TRUE(WaitOverlayTextIsAt(s.x, s.y));
        EXPECT_EQ(probe_->Cursor(), std::make_pair(s.x, s.y));
    }

    // A drag made with the arrows: two lines with the distance, the band on the snapshot, and a
    // copy of both lines joined by CR LF.
    input_->ButtonDown(1);
    ASSERT_TRUE(WaitOverlayText(CoordText(300, 210), TwoLines()));
    for (int i = 0; i < 6; ++i) input_->Chord({XK_Shift_L}, XK_Right);
    for (int i = 0; i < 4; ++i) input_->Chord({XK_Shift_L}, XK_Down);
    auto o = WaitOverlayText(CoordText(360, 250), TwoLines());
    ASSERT_TRUE(o) << "the overlay did not follow the arrows while the button was held";
    EXPECT_EQ(o->size, "60, 40");
    const e2e::Rgb inverted = e2e::Rgb::From(red).Inverted();
    auto bandRow = [&](const e2e::Image& img, int y) {
        int n = 0;
        for (int x = 305; x < 355; ++x) n += img.At(x, y) == inverted;
        return n;
    };
    e2e::Image band;
    EXPECT_TRUE(e2e::WaitUntil([&] {
        band = e2e::GrabRoot(x_->Dpy());
        return bandRow(band, 210) > 10 && bandRow(band, 249) > 10;
    })) << "no band from (300, 210) to (360, 250) on screen";
    e2e::SaveArtifact(band, "wine-arrow-drag-band");
    input_->Chord({XK_Control_R}, XK_Insert);
    EXPECT_TRUE(e2e::WaitUntil([&] { return probe_->Clipboard() == "360, 250\\r\\n60, 40"; }))
        << "Ctrl+Insert copied: " << probe_->Clipboard();
    input_->ButtonUp(1);

    // Clamped at the screen's edge.
    input_->MoveTo(kScreenWidth - 4, 3);
    ASSERT_TRUE(WaitOverlayTextIsAt(kScreenWidth - 4, 3));
    input_->Chord({XK_Shift_L}, XK_Right);
    input_->Chord({XK_Shift_L}, XK_Up);
    EXPECT_TRUE(WaitOverlayTextIsAt(kScreenWidth - 1, 0));
    EXPECT_EQ(probe_->Cursor(), std::make_pair(kScreenWidth - 1, 0));

    // The copy outlives tracking.
    input_->Key(XK_Escape);
    ASSERT_TRUE(WaitIdle());
    const std::string kept = probe_->Clipboard();
    std::printf("clipboard after Esc, read by the probe: \"%s\"\n", kept.c_str());
    EXPECT_EQ(kept, "360, 250\\r\\n60, 40");
}

// A clipboard owner that stops answering (emptying the clipboard waits on it): the copy waits in
// the main window's loop, never in the keyboard hook. The hook returns at once: the next hook in
// the chain (the probe's, set before the start) sees the C while the owner still hangs, where a
// hook doing the copy would hold it (and Windows would remove that hook once it passed the
// system's timeout). Esc ends tracking; the copy lands once the owner answers again.
TEST_F(KeyboardTest, AHungClipboardOwnerDoesNotKeepEscFromEndingTracking) {
    probe_->WatchKeys();
    ASSERT_TRUE(StartTracking());
    input_->MoveTo(320, 240);
    ASSERT_TRUE(WaitOverlayTextIsAt(320, 240));
    ASSERT_NE(probe_->HangClipboard(), 0u);
    input_->Chord({XK_Control_L}, XK_c);
    EXPECT_TRUE(e2e::WaitUntil([&] {
        const auto k = probe_->WatchedKeys();
        return std::find(k.begin(), k.end(), 0x43u) != k.end();  // 'C'
    })) << "the key did not pass Lumivex's hook while the clipboard's owner hung";
    input_->Key(XK_Escape);
    EXPECT_TRUE(WaitIdle()) << "Esc did not end tracking while the clipboard's owner hung";
    Shot("wine-hung-owner-after-esc");
    probe_->AnswerClipboard();
    EXPECT_TRUE(e2e::WaitUntil([&] { return probe_->Clipboard() == "320, 240"; }))
        << "the copy did not land once the owner answered: " << probe_->Clipboard();
}

// Keys typed to another program's window while tracking are that window's: no copy, no move.
TEST_F(KeyboardTest, KeysTypedToAnotherWindowAreNotOurs) {
    auto main = StartAndWaitMain();
    ASSERT_TRUE(main);
    uintptr_t keys = probe_->KeyWindow({600, 400, 900, 600});
    ClickControl(main->hwnd, text::StartButton);
    ASSERT_TRUE(WaitTracking());
    input_->MoveTo(750, 500);
    ASSERT_TRUE(WaitOverlayTextIsAt(750, 500));
    probe_->Activate(keys);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        auto fg = probe_->Foreground();
        return fg && fg->hwnd == keys;
    }));
    input_->Chord({XK_Control_L}, XK_c);
    input_->Key(XK_Right);
    input_->Key(XK_Escape);  // handled after the two keys before it
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(probe_->Clipboard(), "none");
    EXPECT_EQ(probe_->Cursor(), std::make_pair(750, 500));
    EXPECT_TRUE(e2e::WaitUntil([&] {
        auto k = probe_->Keys(keys);
        return std::find(k.begin(), k.end(), 0x27u) != k.end();  // VK_RIGHT reached it
    }));
}

}  // namespace
}  // namespace lumivex::wine
