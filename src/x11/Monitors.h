// The monitors of the X screen: RandR's list, else the whole screen as one monitor.
#pragma once

#include <vector>

#include "core/Types.h"

typedef struct _XDisplay Display;

namespace lumivex::x11 {

// The screen's size, from (0, 0).
Rect ScreenBounds(Display* display);
std::vector<Rect> MonitorBounds(Display* display);

}  // namespace lumivex::x11
