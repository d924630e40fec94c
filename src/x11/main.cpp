// The Linux program: Qt on X11, the whole program in the core.
#include <QApplication>

#include "X11Desktop.h"
#include "core/Application.h"

int main(int argc, char** argv) {
    // The windows are laid out in pixels and the desktop talks to X directly: no scaling, and
    // Qt's X11 backend whatever the session offers.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumivex"));
    QApplication::setQuitOnLastWindowClosed(false);
    lumivex::x11::X11Desktop desktop;
    return lumivex::RunApplication(desktop);
}
