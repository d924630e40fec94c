// Keys reach a cover as its keyboard's keymap says, with the keymap's modifiers, whatever code
// they come on: our US keyboard, a second one with a Dvorak keymap (c on the key in I's place),
// and wtype, whose keyboard uploads a keymap of its own with each key it types on a code of its
// choosing (its c and its Esc both on evdev's Esc code). Sway hands the cover each keyboard's
// keymap when that keyboard types, so the keymap changes under the cover from case to case.
// `probe` prints "key CODE NAME[+ctrl][+shift][+alt]" for each key pressed (KeyText.h).
#pragma once

#include <gtest/gtest.h>

#include "SwayHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace lumivex::e2e::wayland {

inline void ExpectKeysThroughTheKeymap(Sway& sway, const std::function<void(const std::string&)>& usCommand,
                                       UserProcess& probe) {
    auto dvorak = sway.Start({LUMIVEX_WL_INPUT, "us", "dvorak"}, "input-dvorak");
    ASSERT_TRUE(dvorak->WaitForLine("ready")) << dvorak->Output();
    size_t dvorakCommands = 0;
    constexpr unsigned kCtrl = 29, kShift = 42, kEsc = 1, kKeyI = 23, kKeyC = 46;
    enum class Keyboard { Us, Dvorak, Wtype };
    struct Case {
        Keyboard keyboard;
        std::vector<std::string> typed;  // a chord's modifier and key; wtype's arguments
        const char* code;                // the code it comes on; nullptr: wtype's choice
        const char* meaning;
    } cases[] = {
        {Keyboard::Dvorak, {std::to_string(kCtrl), std::to_string(kKeyI)}, "23", "c+ctrl"},
        {Keyboard::Dvorak, {std::to_string(kCtrl), std::to_string(kKeyC)}, "46", "j+ctrl"},
        {Keyboard::Dvorak, {std::to_string(kShift), std::to_string(kKeyI)}, "23", "C+shift"},
        {Keyboard::Dvorak, {"0", std::to_string(kEsc)}, "1", "Escape"},
        {Keyboard::Us, {std::to_string(kCtrl), std::to_string(kKeyC)}, "46", "c+ctrl"},
        {Keyboard::Wtype, {"-M", "ctrl", "c", "-m", "ctrl"}, nullptr, "c+ctrl"},
        {Keyboard::Wtype, {"c"}, nullptr, "c"},
        {Keyboard::Wtype, {"-k", "Escape"}, nullptr, "Escape"},
        {Keyboard::Us, {"0", std::to_string(kEsc)}, "1", "Escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meaning);
        const size_t before = probe.CountLines("key ");
        switch (c.keyboard) {
        case Keyboard::Us: usCommand("chord " + c.typed[0] + " " + c.typed[1]); break;
        case Keyboard::Dvorak:
            ASSERT_TRUE(dvorak->WriteLine("chord " + c.typed[0] + " " + c.typed[1]));
            ASSERT_TRUE(dvorak->WaitForLine("ok", dvorakCommands++)) << dvorak->Output();
            break;
        case Keyboard::Wtype: {
            std::vector<std::string> argv{"wtype"};
            argv.insert(argv.end(), c.typed.begin(), c.typed.end());
            ASSERT_TRUE(RunAsUser(argv, sway.ClientEnv())) << "wtype failed";
            break;
        }
        }
        // The key itself, after the chord's modifier key going down.
        std::string line;
        size_t space = std::string::npos;
        for (size_t n = before; n < before + 2; ++n) {
            line = probe.WaitForLine("key ", n).value_or("(none)");
            space = line.find(' ', 4);
            ASSERT_NE(space, std::string::npos) << probe.Output();
            if (line.compare(space + 1, 8, "Control_") != 0 && line.compare(space + 1, 6, "Shift_") != 0) break;
        }
        if (c.code != nullptr) {
            EXPECT_EQ(line.substr(4, space - 4), c.code) << line;
        }
        EXPECT_EQ(line.substr(space + 1), c.meaning) << line;
    }
}

}  // namespace lumivex::e2e::wayland
