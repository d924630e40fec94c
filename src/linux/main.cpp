// The Linux program: Qt on X11 or on Wayland, the whole program in the core.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/Application.h"
#include "linux/DesktopChoice.h"
#include "x11/X11Desktop.h"
#ifdef LUMIVEX_WITH_WAYLAND
#include "wayland/PortalLayerScreens.h"
#include "wayland/PortalScreens.h"
#include "wayland/WaylandDesktop.h"
#endif

namespace {

#ifdef LUMIVEX_WITH_WAYLAND
using lumivex::wayland::ScreensConnection;

// The way of capturing and covering a Wayland desktop uses, as the session offers it.
class CaptureWays {
public:
    explicit CaptureWays(lumivex::CaptureWay forced) : forced_(forced) {}

    // Asked while choosing the desktop; the connection made to ask is the one the desktop gets.
    bool WlrootsOffered() {
        if (forced_ != lumivex::CaptureWay::Any && forced_ != lumivex::CaptureWay::Wlroots) return false;
        if (!asked_) {
            asked_ = true;
            wlroots_ = lumivex::wayland::ConnectWlroots();
        }
        return wlroots_.screens != nullptr;
    }

    // The desktop portal's way (GNOME, KDE Plasma): a bounded probe of the session bus before Qt
    // starts; its screens need the application object, so they are made in Connect.
    bool PortalOffered() {
        if (forced_ != lumivex::CaptureWay::Any && forced_ != lumivex::CaptureWay::Portal) return false;
        if (!portalAsked_) {
            portalAsked_ = true;
            portal_ = lumivex::wayland::PortalScreenshotAvailable(kPortalProbeMs);
        }
        return portal_;
    }
    ScreensConnection ConnectPortal() {
        ScreensConnection c;
        if (!PortalOffered()) {
            c.problem = lumivex::CaptureProblem::NoPortal;
            return c;
        }
        // Covered by layer surfaces of our own where the compositor has them (KWin): a Qt window
        // cannot show the picture 1:1 on a fractionally scaled output. Otherwise Qt windows (GNOME).
        lumivex::CaptureProblem ignored{};
        std::unique_ptr<lumivex::wayland::Session> layers = lumivex::wayland::Session::Connect(nullptr, ignored);
        if (layers && layers->HasLayerShell() && layers->HasViewporter()) {
            lumivex::wayland::Session* session = layers.get();
            c.fd = session->Fd();
            c.dispatch = [session](int timeoutMs) { return session->Dispatch(timeoutMs); };
            c.screens = std::make_unique<lumivex::wayland::PortalLayerScreens>(
                std::make_unique<lumivex::wayland::PortalScreens>(false), std::move(layers));
            return c;
        }
        c.screens = std::make_unique<lumivex::wayland::PortalScreens>();
        return c;
    }

    ScreensConnection Connect() {
        if (forced_ == lumivex::CaptureWay::Off) {
            ScreensConnection off;
            off.problem = lumivex::CaptureProblem::CaptureOff;
            return off;
        }
        if (WlrootsOffered()) return std::move(wlroots_);
        if (forced_ != lumivex::CaptureWay::Wlroots) {
            ScreensConnection portal = ConnectPortal();
            if (portal.screens || forced_ == lumivex::CaptureWay::Portal) return portal;
        }
        // Why the wlroots way was not there says most.
        ScreensConnection none;
        none.problem = asked_ ? wlroots_.problem : lumivex::CaptureProblem::NoWay;
        return none;
    }

private:
    // The bus may have to start the portal first (0.6-0.8 s measured on a quiet machine, several
    // times that on a busy login): a wide margin. A session without a portal answers at once
    // (the bus knows no such name), so this never delays a start there.
    static constexpr int kPortalProbeMs = 10000;
    lumivex::CaptureWay forced_;
    bool asked_ = false;
    ScreensConnection wlroots_;
    bool portalAsked_ = false;
    bool portal_ = false;
};
#endif

// Qt's own scaling is off: the windows are laid out in pixels by the core's rules.
void NoQtScaling() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

}  // namespace

int main(int, char** argv) {
    // The program has no options: its arguments stay with it and never reach Qt, whose own
    // (-style, -reverse, -platform, -display, ...) would change it. The single-instance rule runs
    // before any window of the program appears (RunApplication).
    const char* name = argv[0] != nullptr ? argv[0] : "lumivex";
    NoQtScaling();
#ifdef LUMIVEX_WITH_WAYLAND
    CaptureWays ways(lumivex::ChooseCaptureWay(std::getenv("LUMIVEX_WAYLAND_CAPTURE")));
    const lumivex::DesktopChoice choice =
        lumivex::ChooseDesktop(std::getenv("LUMIVEX_DESKTOP"), std::getenv("WAYLAND_DISPLAY"),
                               [&] { return ways.WlrootsOffered(); }, [&] { return ways.PortalOffered(); });
    if (!choice.note.empty()) std::fprintf(stderr, "lumivex: %s\n", choice.note.c_str());
    if (choice.kind == lumivex::DesktopKind::Wayland) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        lumivex::wayland::WaylandDesktop desktop(name, [&] { return ways.Connect(); });
        return lumivex::RunApplication(desktop);
    }
#else
    if (const char* forced = std::getenv("LUMIVEX_DESKTOP"); forced != nullptr && std::string_view(forced) == "wayland")
        std::fprintf(stderr, "lumivex: this build has no Wayland desktop; running on X11.\n");
#endif
    // The X11 desktop talks to X directly: Qt's X11 backend whatever the session offers (XWayland
    // under a Wayland session).
    qputenv("QT_QPA_PLATFORM", "xcb");
    lumivex::x11::X11Desktop desktop(name);
    return lumivex::RunApplication(desktop);
}
