#include <gtest/gtest.h>

#include <string>

#include "linux/DisplayServer.h"
#include "wayland/CaptureWayChoice.h"

namespace lumivex {
namespace {

// The display server the program picks: the variable first, then Wayland only where a way of capturing is
// offered; the probes are not asked when the answer is already known.
TEST(DisplayServerChoiceTest, VariableFirstThenWhatTheSessionOffers) {
    struct Case {
        const char* forced;
        const char* display;
        bool wlroots, portal;
        DisplayServer want;
        bool noted;
    } cases[] = {
        {"x11", "wayland-0", true, true, DisplayServer::X11, false},
        {"wayland", nullptr, false, false, DisplayServer::Wayland, false},
        {nullptr, "wayland-0", true, false, DisplayServer::Wayland, false},
        {nullptr, "wayland-0", false, true, DisplayServer::Wayland, false},
        {nullptr, "wayland-0", false, false, DisplayServer::X11, false},
        {nullptr, nullptr, true, true, DisplayServer::X11, false},
        {"", "", true, true, DisplayServer::X11, false},
        {"Wayland", "wayland-0", false, false, DisplayServer::X11, true},  // not understood: by the session
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? c.forced : "(unset)") + " / " + (c.display ? c.display : "(unset)"));
        int asked = 0;
        const DisplayServerChoice choice = ChooseDisplayServer(
            c.forced, c.display, [&] { ++asked; return c.wlroots; }, [&] { ++asked; return c.portal; });
        EXPECT_EQ(choice.server, c.want);
        EXPECT_EQ(!choice.note.empty(), c.noted);
        const bool decidedByVariable = c.forced && (std::string(c.forced) == "x11" || std::string(c.forced) == "wayland");
        if (decidedByVariable || !c.display || !*c.display) {
            EXPECT_EQ(asked, 0);
        }
    }
    using wayland::CaptureWay;
    using wayland::ChooseCaptureWay;
    EXPECT_EQ(ChooseCaptureWay("none"), CaptureWay::Off);
    EXPECT_EQ(ChooseCaptureWay("portal"), CaptureWay::Portal);
    EXPECT_EQ(ChooseCaptureWay(nullptr), CaptureWay::Any);
}

}  // namespace
}  // namespace lumivex
