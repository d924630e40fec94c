#include "wayland/CaptureWays.h"

#include <utility>

#include "wayland/PortalAvailability.h"
#include "wayland/PortalLayerScreens.h"
#include "wayland/PortalScreens.h"
#include "wayland/WaylandScreens.h"

namespace lumivex::wayland {

namespace {

// The bus may have to start the portal first (0.6-0.8 s measured on a quiet machine, several
// times that on a busy login): a wide margin. A session without a portal answers at once (the bus
// knows no such name), so this never delays a start there.
constexpr int kPortalProbeMs = 10000;

}  // namespace

ScreensConnection ConnectWlroots() {
    ScreensConnection c;
    std::unique_ptr<WaylandScreens> screens = WaylandScreens::Connect(nullptr, c.problem);
    if (!screens) return c;
    if (!screens->HasScreenCopy()) {
        c.problem = CaptureProblem::NoScreenCopy;
        return c;
    }
    if (!screens->HasLayerShell()) {
        c.problem = CaptureProblem::NoLayerShell;
        return c;
    }
    WaylandScreens* s = screens.get();
    c.fd = s->Fd();
    c.display = s->Display();
    c.dispatch = [s](int timeoutMs) { return s->Dispatch(timeoutMs); };
    c.screens = std::move(screens);
    return c;
}

bool CaptureWays::WlrootsOffered() {
    if (forced_ != CaptureWay::Any && forced_ != CaptureWay::Wlroots) return false;
    if (!wlrootsAsked_) {
        wlrootsAsked_ = true;
        wlroots_ = ConnectWlroots();
    }
    return wlroots_.screens != nullptr;
}

bool CaptureWays::PortalOffered() {
    if (forced_ != CaptureWay::Any && forced_ != CaptureWay::Portal) return false;
    if (!portalAsked_) {
        portalAsked_ = true;
        portalOffered_ = PortalScreenshotAvailable(kPortalProbeMs);
    }
    return portalOffered_;
}

ScreensConnection CaptureWays::ConnectPortal() {
    ScreensConnection c;
    if (!PortalOffered()) {
        c.problem = CaptureProblem::NoPortal;
        return c;
    }
    // Covered by surfaces of our own where the compositor sizes them through viewports: layer
    // surfaces (KWin), else full-screen toplevels (GNOME); a Qt window cannot show the picture 1:1
    // on a fractionally scaled output. Qt windows only where there is no viewporter.
    CaptureProblem ignored{};
    std::unique_ptr<WaylandScreens> layers = WaylandScreens::Connect(nullptr, ignored);
    if (layers && (layers->HasLayerShell() || layers->HasToplevels()) && layers->HasViewporter()) {
        WaylandScreens* covers = layers.get();
        c.fd = covers->Fd();
        c.dispatch = [covers](int timeoutMs) { return covers->Dispatch(timeoutMs); };
        c.display = covers->Display();
        c.screens = std::make_unique<PortalLayerScreens>(std::move(layers));
        return c;
    }
    c.screens = std::make_unique<PortalScreens>();
    return c;
}

ScreensConnection CaptureWays::Connect() {
    if (forced_ == CaptureWay::Off) {
        ScreensConnection off;
        off.problem = CaptureProblem::CaptureOff;
        return off;
    }
    if (WlrootsOffered()) return std::move(wlroots_);
    if (forced_ != CaptureWay::Wlroots) {
        ScreensConnection portal = ConnectPortal();
        if (portal.screens || forced_ == CaptureWay::Portal) return portal;
    }
    // Why the wlroots way was not there says most.
    ScreensConnection none;
    none.problem = wlrootsAsked_ ? wlroots_.problem : CaptureProblem::NoWay;
    return none;
}

}  // namespace lumivex::wayland
