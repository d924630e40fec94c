/*
 * Picks the display server from two strings alone, without contacting any server.
 */
#include "linux/DisplayServer.h"

#include <string_view>

namespace lumivex {

DisplayServerChoice ChooseDisplayServer(const char* forced, const char* waylandDisplay) {
    DisplayServerChoice c;
    const std::string_view f = forced != nullptr ? forced : "";
    if (f == "x11") return {DisplayServer::X11, {}};
    if (f == "wayland") return {DisplayServer::Wayland, {}};
    // Matching is case-sensitive: "X11" lands here, leaves a note and lets waylandDisplay decide.
    if (!f.empty()) c.note = "LUMIVEX_DESKTOP=" + std::string(f) + " is neither x11 nor wayland; choosing by the session.";
    if (waylandDisplay != nullptr && waylandDisplay[0] != '\0') c.server = DisplayServer::Wayland;
    return c;
}

}  // namespace lumivex
