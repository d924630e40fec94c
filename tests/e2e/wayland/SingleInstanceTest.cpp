// The single-instance hand-over on a real compositor: a second start hands its launch token to the
// running copy, which asks sway to activate its window with it, and sway moves the focus there.
// gtest before the harness: Xlib defines None.
#include <gtest/gtest.h>

#include "SwayHarness.h"

#include <memory>
#include <string>
#include <vector>

namespace lumivex::e2e::wayland {
namespace {

TEST(SingleInstance, TheRunningCopysWindowIsActivatedWithTheSecondStartsToken) {
    Sway sway;
    // sway's default only marks an activated window as urgent; the focus is what shows the token worked.
    ASSERT_TRUE(sway.Msg("focus_on_window_activation focus"));
    std::string runtime;
    for (const std::string& v : sway.ClientEnv())
        if (v.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = v.substr(16);
    const std::string socket = runtime + "/lumivex-test.sock";

    std::vector<std::string> qtEnv = sway.ClientEnv();
    qtEnv.push_back("QT_QPA_PLATFORM=wayland");
    auto first = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_ACTIVATION_PROBE, "listen", socket},
                                               qtEnv, sway.Dir() / "first.log");
    ASSERT_TRUE(first->WaitForLine("listening")) << first->Output();
    ASSERT_TRUE(WaitUntil([&] { return sway.FocusedTitle() == "activation-probe"; })) << sway.Tree();

    // Another window takes the focus, as when the user works elsewhere.
    auto other = sway.Start({LUMIVEX_WL_WINDOW, "C04020", "elsewhere"}, "elsewhere");
    ASSERT_TRUE(other->WaitForLine("shown")) << other->Output();
    ASSERT_TRUE(WaitUntil([&] { return sway.FocusedTitle() == "elsewhere"; })) << sway.Tree();

    const auto token = RunAsUser({LUMIVEX_WL_TOKEN}, sway.ClientEnv());
    ASSERT_TRUE(token && token->size() > 1) << "no token from sway";
    const std::string t = token->substr(0, token->find('\n'));
    std::vector<std::string> env = sway.ClientEnv();
    env.push_back("XDG_ACTIVATION_TOKEN=" + t);
    const auto sent = RunAsUser({LUMIVEX_ACTIVATION_PROBE, "send", socket}, env);
    ASSERT_EQ(sent.value_or("(failed)"), "sent\n");

    EXPECT_TRUE(first->WaitForExactLine("token " + t)) << first->Output();
    EXPECT_TRUE(WaitUntil([&] { return sway.FocusedTitle() == "activation-probe"; }))
        << "focused: " << sway.FocusedTitle() << "\n" << first->Output();
}

}  // namespace
}  // namespace lumivex::e2e::wayland
