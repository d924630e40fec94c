// A private X server for one test: Xvfb on a free display number, optionally split into monitors.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Process.h"

namespace lumivex::e2e {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};
std::string ToString(const Geometry& g);
inline void PrintTo(const Geometry& g, std::ostream* os) { *os << ToString(g); }

struct Monitor {
    std::string name;
    Geometry bounds;
};

// A fresh Xvfb on a free display number (-displayfd), -noreset, one screen of the given size,
// optionally split into monitors (XRRSetMonitor), with this process connected to it.
class XServer {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        // Empty: the server's own single monitor. Otherwise exactly these, in this order.
        std::vector<Monitor> monitors;
        // More server arguments, e.g. {"-extension", "RECORD"} to run without an extension.
        std::vector<std::string> extraArgs;
    };
    // LEFT 1280x800+0+0 and RIGHT 1024x768+1280+0 on a 2304x800 screen.
    static Options TwoMonitors();

    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& DisplayName() const { return name_; }  // ":N"
    ::Display* Dpy() const { return dpy_; }
    ::Window Root() const;
    int Width() const { return options_.width; }
    int Height() const { return options_.height; }
    // The monitors as the server reports them now (XRRGetMonitors).
    std::vector<Monitor> Monitors() const;

private:
    void SetMonitors();

    Options options_;
    std::unique_ptr<Process> server_;
    std::string name_;
    ::Display* dpy_ = nullptr;
};

// Installs (once) an Xlib error handler that records errors instead of exiting: windows may vanish
// between a lookup and a query.
void InstallTolerantErrorHandler();

}  // namespace lumivex::e2e
