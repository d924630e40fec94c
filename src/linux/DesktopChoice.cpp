/*
 * Turns override strings and session probes into a desktop kind and a capture way; a recognised
 * override wins before any probe runs.
 */
#include "linux/DesktopChoice.h"

#include <string_view>

namespace lumivex {

DesktopChoice ChooseDesktop(const char* forced, const char* waylandDisplay, const std::function<bool()>& wlrootsOffered,
                            const std::function<bool()>& portalOffered) {
    DesktopChoice c;
    const std::string_view f = forced != nullptr ? forced : "";
    if (f == "x11") return {DesktopKind::X11, {}};
    if (f == "wayland") return {DesktopKind::Wayland, {}};
    if (!f.empty()) c.note = "LUMIVEX_DESKTOP=" + std::string(f) + " is neither x11 nor wayland; choosing by the session.";
    const bool onWayland = waylandDisplay != nullptr && waylandDisplay[0] != '\0';
    // The portal is asked only when wlroots is not offered, and neither outside a Wayland session.
    // An empty function counts as not offered.
    if (onWayland && ((wlrootsOffered && wlrootsOffered()) || (portalOffered && portalOffered())))
        c.kind = DesktopKind::Wayland;
    return c;
}

CaptureWay ChooseCaptureWay(const char* forced) {
    const std::string_view f = forced != nullptr ? forced : "";
    if (f == "wlroots") return CaptureWay::Wlroots;
    if (f == "portal") return CaptureWay::Portal;
    if (f == "none") return CaptureWay::Off;
    // Null, empty and unknown values all end here, the unknown ones without a note.
    return CaptureWay::Any;
}

}  // namespace lumivex
