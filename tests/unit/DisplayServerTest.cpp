#include <gtest/gtest.h>

#include <string>

#include "linux/DisplayServer.h"
#include "wayland/CaptureWayChoice.h"

namespace lumivex {
namespace {

// The display server the program picks: the variable first, then Wayland in any Wayland session,
// whatever it offers for capturing (its XWayland cannot see Wayland windows).
TEST(DisplayServerChoiceTest, VariableFirstThenTheSession) {
    struct Case {
        const char* forced;
        const char* display;
        DisplayServer want;
        bool noted;
    } cases[] = {
        {"x11", "wayland-0", DisplayServer::X11, false},
        {"wayland", nullptr, DisplayServer::Wayland, false},
        {nullptr, "wayland-0", DisplayServer::Wayland, false},
        {nullptr, "/run/user/1000/wayland-1", DisplayServer::Wayland, false},
        {nullptr, nullptr, DisplayServer::X11, false},
        {"", "", DisplayServer::X11, false},
        {"Wayland", "wayland-0", DisplayServer::Wayland, true},  // not understood: by the session
        {"xwayland", nullptr, DisplayServer::X11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? c.forced : "(unset)") + " / " + (c.display ? c.display : "(unset)"));
        const DisplayServerChoice choice = ChooseDisplayServer(c.forced, c.display);
        EXPECT_EQ(choice.server, c.want);
        EXPECT_EQ(!choice.note.empty(), c.noted);
    }
    using wayland::CaptureWay;
    using wayland::ChooseCaptureWay;
    EXPECT_EQ(ChooseCaptureWay("none"), CaptureWay::Off);
    EXPECT_EQ(ChooseCaptureWay("portal"), CaptureWay::Portal);
    EXPECT_EQ(ChooseCaptureWay(nullptr), CaptureWay::Any);
}

}  // namespace
}  // namespace lumivex
