// The monitors of the X screen: RandR's list, else the whole screen as one monitor; and whether the
// screen is a Wayland compositor's XWayland.
#pragma once

#include <vector>

#include "core/Types.h"

typedef struct _XDisplay Display;

namespace lumivex::x11 {

// The screen's size, from (0, 0).
Rect ScreenBounds(Display* display);
std::vector<Rect> MonitorBounds(Display* display);
// The server is XWayland: its root window holds the X clients' windows only, every Wayland
// window is black in a capture of it.
bool IsXWayland(Display* display);

}  // namespace lumivex::x11
