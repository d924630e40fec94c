#include <gtest/gtest.h>

#include <string>

#include "linux/DesktopChoice.h"

namespace lumivex {
namespace {

// The desktop the program picks: the variable first, then Wayland only where a way of capturing is
// offered; the probes are not asked when the answer is already known.
TEST(DesktopChoiceTest, VariableFirstThenWhatTheSessionOffers) {
    struct Case {
        const char* forced;
        const char* display;
        bool wlroots, portal;
        DesktopKind want;
        bool noted;
    } cases[] = {
        {"x11", "wayland-0", true, true, DesktopKind::X11, false},
        {"wayland", nullptr, false, false, DesktopKind::Wayland, false},
        {nullptr, "wayland-0", true, false, DesktopKind::Wayland, false},
        {nullptr, "wayland-0", false, true, DesktopKind::Wayland, false},
        {nullptr, "wayland-0", false, false, DesktopKind::X11, false},
        {nullptr, nullptr, true, true, DesktopKind::X11, false},
        {"", "", true, true, DesktopKind::X11, false},
        {"Wayland", "wayland-0", false, false, DesktopKind::X11, true},  // not understood: by the session
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? c.forced : "(unset)") + " / " + (c.display ? c.display : "(unset)"));
        int asked = 0;
        const DesktopChoice choice = ChooseDesktop(
            c.forced, c.display, [&] { ++asked; return c.wlroots; }, [&] { ++asked; return c.portal; });
        EXPECT_EQ(choice.kind, c.want);
        EXPECT_EQ(!choice.note.empty(), c.noted);
        const bool decidedByVariable = c.forced && (std::string(c.forced) == "x11" || std::string(c.forced) == "wayland");
        if (decidedByVariable || !c.display || !*c.display) {
            EXPECT_EQ(asked, 0);
        }
    }
    EXPECT_EQ(ChooseCaptureWay("none"), CaptureWay::Off);
    EXPECT_EQ(ChooseCaptureWay("portal"), CaptureWay::Portal);
    EXPECT_EQ(ChooseCaptureWay(nullptr), CaptureWay::Any);
}

}  // namespace
}  // namespace lumivex
