// The floor of a launch: a minimal Qt 6 Widgets program that shows one small window titled
// "minimal", measured by lumivex_x11_bench launch the same way as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(166, 94);
    window.show();
    return QApplication::exec();
}
