// The way of capturing the Wayland desktop is asked to use: plain C++, so that the unit tests
// check it wherever they run.
#pragma once

namespace lumivex::wayland {

// $LUMIVEX_WAYLAND_CAPTURE "wlroots", "portal" or "none" (Off: start without one); anything
// else: the first the session offers.
enum class CaptureWay { Any, Wlroots, Portal, Off };
CaptureWay ChooseCaptureWay(const char* forced);

}  // namespace lumivex::wayland
