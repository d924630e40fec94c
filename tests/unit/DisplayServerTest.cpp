#include <gtest/gtest.h>

#include <string>

#include "linux/DisplayServer.h"
#include "wayland/CaptureWayChoice.h"

namespace lumivex {
namespace {

// The display server the program picks: the variable first, then Wayland in any Wayland session
// whose compositor answers, whatever it offers for capturing (its XWayland cannot see Wayland
// windows); the compositor is asked only when the answer depends on it.
TEST(DisplayServerChoiceTest, VariableFirstThenTheSession) {
    struct Case {
        const char* forced;
        const char* display;
        bool answers;
        DisplayServer want;
        bool noted;
    } cases[] = {
        {"x11", "wayland-0", true, DisplayServer::X11, false},
        {"wayland", nullptr, false, DisplayServer::Wayland, false},
        {nullptr, "wayland-0", true, DisplayServer::Wayland, false},
        {nullptr, "/run/user/1000/wayland-1", true, DisplayServer::Wayland, false},
        {nullptr, "wayland-9", false, DisplayServer::X11, false},  // left over: no compositor there
        {nullptr, nullptr, true, DisplayServer::X11, false},
        {"", "", true, DisplayServer::X11, false},
        {"Wayland", "wayland-0", true, DisplayServer::Wayland, true},  // not understood: by the session
        {"xwayland", nullptr, true, DisplayServer::X11, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? c.forced : "(unset)") + " / " + (c.display ? c.display : "(unset)"));
        int asked = 0;
        const DisplayServerChoice choice = ChooseDisplayServer(c.forced, c.display, [&] {
            ++asked;
            return c.answers;
        });
        EXPECT_EQ(choice.server, c.want);
        EXPECT_EQ(!choice.note.empty(), c.noted);
        const bool decidedWithout = (c.forced && (std::string(c.forced) == "x11" || std::string(c.forced) == "wayland")) ||
                                    !c.display || !*c.display;
        EXPECT_EQ(asked, decidedWithout ? 0 : 1);
    }
    using wayland::CaptureWay;
    using wayland::ChooseCaptureWay;
    EXPECT_EQ(ChooseCaptureWay("none"), CaptureWay::Off);
    EXPECT_EQ(ChooseCaptureWay("portal"), CaptureWay::Portal);
    EXPECT_EQ(ChooseCaptureWay(nullptr), CaptureWay::Any);
}

}  // namespace
}  // namespace lumivex
