// Which display server the Linux program runs on: the user's choice when given, else Wayland where
// a Wayland session offers a way of capturing the screen, else X11 (directly or through XWayland).
#pragma once

#include <functional>
#include <string>

namespace lumivex {

enum class DisplayServer { X11, Wayland };

struct DisplayServerChoice {
    DisplayServer server = DisplayServer::X11;
    std::string note;  // for the standard error stream: an override that was not understood
};

// forced: $LUMIVEX_DESKTOP ("x11" or "wayland"; null or empty: not given). waylandDisplay:
// $WAYLAND_DISPLAY. The probes are asked only when needed, wlroots first.
DisplayServerChoice ChooseDisplayServer(const char* forced, const char* waylandDisplay,
                                        const std::function<bool()>& wlrootsOffered,
                                        const std::function<bool()>& portalOffered);

}  // namespace lumivex
