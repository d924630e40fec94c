// The Linux program: Qt on X11, the whole program in the core.
#include <QtGlobal>

#include "x11/X11Desktop.h"
#include "core/Application.h"

int main(int, char** argv) {
    // The windows are laid out in pixels and the desktop talks to X directly: no scaling, and
    // Qt's X11 backend whatever the session offers.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    // The program has no options: its arguments stay with it and never reach Qt, whose own
    // (-style, -reverse, -platform, -display, ...) would change it. The single-instance rule runs
    // before any connection to the window system (RunApplication).
    lumivex::x11::X11Desktop desktop(argv[0] != nullptr ? argv[0] : "lumivex");
    return lumivex::RunApplication(desktop);
}
