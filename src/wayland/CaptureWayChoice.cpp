/*
 * Compares the whole text, case included; null is read as empty text, which like unknown text
 * falls through to Any.
 */
#include "wayland/CaptureWayChoice.h"

#include <string_view>

namespace lumivex::wayland {

CaptureWay ChooseCaptureWay(const char* forced) {
    const std::string_view f = forced != nullptr ? forced : "";
    if (f == "wlroots") return CaptureWay::Wlroots;
    if (f == "portal") return CaptureWay::Portal;
    if (f == "none") return CaptureWay::Off;
    return CaptureWay::Any;
}

}  // namespace lumivex::wayland
