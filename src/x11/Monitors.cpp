/*
 * Reads the monitor layout through RandR and detects an XWayland server. The functions keep no
 * state between calls, and MonitorBounds falls back to ScreenBounds, so its list is never empty.
 */
#include "x11/Monitors.h"

#include <cstring>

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
            // Right and bottom are one past the last pixel: a 1280x1024 monitor at (1920, 0)
            // becomes {1920, 0, 3200, 1024}.
            for (int i = 0; i < n; ++i) out.push_back({m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height});
            XRRFreeMonitors(m);
        }
    }
    if (out.empty()) out.push_back(ScreenBounds(display));
    return out;
}

bool IsXWayland(Display* display) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) return true;
    // Older XWayland servers lack the extension; their RandR outputs are named XWAYLAND0, 1...
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
    bool named = false;
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
        // Stops at the first match. Only the 8-character prefix is compared, so XWAYLAND0 and
        // XWAYLAND12 both count; with no outputs the answer is false.
        for (int i = 0; i < res->noutput && !named; ++i) {
            if (XRROutputInfo* info = XRRGetOutputInfo(display, res, res->outputs[i])) {
                named = info->name != nullptr && std::strncmp(info->name, "XWAYLAND", 8) == 0;
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(res);
    }
    return named;
}

}  // namespace lumivex::x11
