#include "x11/Monitors.h"

#include <cstdint>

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

std::optional<size_t> NearestMonitor(const std::vector<Rect>& monitors, Point pt) {
    std::optional<size_t> best;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Rect& b = monitors[i];
        if (b.Contains(pt)) return i;
        const int64_t dx = pt.X < b.Left ? int64_t{b.Left} - pt.X : pt.X >= b.Right ? int64_t{pt.X} - (b.Right - 1) : 0;
        const int64_t dy = pt.Y < b.Top ? int64_t{b.Top} - pt.Y : pt.Y >= b.Bottom ? int64_t{pt.Y} - (b.Bottom - 1) : 0;
        const int64_t distance = dx * dx + dy * dy;
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace lumivex::x11
