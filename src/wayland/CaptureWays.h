// The ways of capturing and covering a Wayland session offers, asked once each: the wlroots
// protocols (screen copy and layer shell) or the desktop portal's Screenshot, covered by surfaces of
// our own (layer surfaces, else full-screen toplevels) where the compositor has viewports and by Qt
// windows elsewhere.
#pragma once

#include <functional>
#include <memory>

#include "core/Capture.h"
#include "wayland/CaptureWayChoice.h"
#include "wayland/Screens.h"

struct wl_display;

namespace lumivex::wayland {

// A way of capturing and covering, as the program's start found it: the screens (null when there
// is none, and why), and for a way with a connection of its own, its descriptor and what reads it.
struct ScreensConnection {
    std::unique_ptr<Screens> screens;
    CaptureProblem problem = CaptureProblem::NoWay;  // why there are no screens
    int fd = -1;
    std::function<bool(int timeoutMs)> dispatch;  // reads and handles what came; false once the connection is lost
    wl_display* display = nullptr;  // that connection, for the seat to share
};

// The wlroots way (screen copy + layer shell) on $WAYLAND_DISPLAY; no screens when either is missing.
ScreensConnection ConnectWlroots();

// The way the Wayland desktop uses, as the session offers it.
class CaptureWays {
public:
    explicit CaptureWays(CaptureWay forced) : forced_(forced) {}

    // The connection made to ask is the one the desktop gets.
    bool WlrootsOffered();
    // The desktop portal's way (GNOME, KDE Plasma): a bounded probe of the session bus; its
    // screens need the application object, so they are made in Connect.
    bool PortalOffered();
    // Once Qt has started: the way found, else why there is none.
    ScreensConnection Connect();

private:
    ScreensConnection ConnectPortal();

    CaptureWay forced_;
    bool wlrootsAsked_ = false;
    ScreensConnection wlroots_;
    bool portalAsked_ = false;
    bool portalOffered_ = false;
};

}  // namespace lumivex::wayland
