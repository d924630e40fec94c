// How the probes print a cover's key: "CODE NAME[+ctrl][+shift][+alt]", the evdev code, then the
// keysym's xkb name ("Escape", "c"; "NoSymbol") with the modifiers in effect.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <string>

#include "wayland/Screens.h"

namespace lumivex::wayland {

inline std::string KeyText(const CoverEvent& e) {
    char name[64];
    if (xkb_keysym_get_name(e.keysym, name, sizeof name) < 0) name[0] = '\0';
    std::string text = std::to_string(e.code) + " " + name;
    if (e.ctrl) text += "+ctrl";
    if (e.shift) text += "+shift";
    if (e.alt) text += "+alt";
    return text;
}

}  // namespace lumivex::wayland
