// Which display server the Linux program runs on: the user's choice when given, else Wayland in a
// Wayland session, else X11. A Wayland session is never left for its XWayland: a capture there
// sees no Wayland window, so where the session offers no way of capturing, the Wayland desktop
// says why at Start.
#pragma once

#include <string>

namespace lumivex {

enum class DisplayServer { X11, Wayland };

struct DisplayServerChoice {
    DisplayServer server = DisplayServer::X11;
    std::string note;  // for the standard error stream: an override that was not understood
};

// forced: $LUMIVEX_DESKTOP ("x11" or "wayland"; null or empty: not given). waylandDisplay:
// $WAYLAND_DISPLAY.
DisplayServerChoice ChooseDisplayServer(const char* forced, const char* waylandDisplay);

}  // namespace lumivex
