#include "x11/Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace lumivex::x11 {

Rect ScreenBounds(Display* display) {
    const int screen = DefaultScreen(display);
    return {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

std::vector<Rect> MonitorBounds(Display* display) {
    std::vector<Rect> out;
    int eventBase = 0, errorBase = 0, n = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        if (XRRMonitorInfo* m = XRRGetMonitors(display, DefaultRootWindow(display), True, &n)) {
            for (int i = 0; i < n; ++i) out.push_back({m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height});
            XRRFreeMonitors(m);
        }
    }
    if (out.empty()) out.push_back(ScreenBounds(display));
    return out;
}

}  // namespace lumivex::x11
