// The Linux program: Qt on X11 or on Wayland, the whole program in the core.
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Application.h"
#include "core/CommandLine.h"
#include "core/Texts.h"
#include "linux/DisplayServer.h"
#include "x11/X11Desktop.h"
#ifdef LUMIVEX_WITH_WAYLAND
#include "wayland/CaptureWays.h"
#include "wayland/WaylandDesktop.h"
#endif

namespace {

// Qt's own scaling is off: the windows are laid out in pixels by the core's rules.
void NoQtScaling() {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
}

}  // namespace

int main(int argc, char** argv) {
    // The program's arguments stay with it and never reach Qt, whose own (-style, -reverse,
    // -platform, -display, ...) would change it. The single-instance rule runs before any window
    // of the program appears (RunApplication).
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "lumivex";
    const lumivex::CommandLine line = lumivex::ParseCommandLine(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)), lumivex::OptionStyle::Linux);
    if (line.help) {
        std::fputs(lumivex::text::Usage, stdout);
        return lumivex::ExitNormal;
    }
    for (const std::string& unknown : line.unknown) std::fprintf(stderr, lumivex::text::UnknownOption, unknown.c_str());
    NoQtScaling();
#ifdef LUMIVEX_WITH_WAYLAND
    lumivex::wayland::CaptureWays ways(lumivex::wayland::ChooseCaptureWay(std::getenv("LUMIVEX_WAYLAND_CAPTURE")));
    const lumivex::DisplayServerChoice choice =
        lumivex::ChooseDisplayServer(std::getenv("LUMIVEX_DESKTOP"), std::getenv("WAYLAND_DISPLAY"));
    if (!choice.note.empty()) std::fprintf(stderr, "lumivex: %s\n", choice.note.c_str());
    if (choice.server == lumivex::DisplayServer::Wayland) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        lumivex::wayland::WaylandDesktop desktop(name, [&] { return ways.Connect(); });
        return lumivex::RunApplication(desktop, line.launch);
    }
#else
    if (const char* forced = std::getenv("LUMIVEX_DESKTOP"); forced != nullptr && std::string_view(forced) == "wayland")
        std::fprintf(stderr, "lumivex: this build has no Wayland desktop; running on X11.\n");
#endif
    // The X11 desktop talks to X directly: Qt's X11 backend whatever the session offers (forced
    // under a Wayland session, XWayland, where the desktop refuses to capture).
    qputenv("QT_QPA_PLATFORM", "xcb");
    lumivex::x11::X11Desktop desktop(name);
    return lumivex::RunApplication(desktop, line.launch);
}
