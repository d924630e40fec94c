// Both ends of the single-instance hand-over as the Wayland desktop uses them, for the tests.
//   listen PATH: a Qt window titled "activation-probe" that listens at PATH; prints "listening"
//                once shown and "token T" for each hand-over, then asks for its activation with T.
//   send PATH:   hands this start's XDG_ACTIVATION_TOKEN to PATH; prints "sent" or "not sent".
#include "wayland/Activation.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

class Window : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x60, 0x90)); }
    void exposeEvent(QExposeEvent* e) override {
        QRasterWindow::exposeEvent(e);
        if (isExposed() && !announced_) {
            announced_ = true;
            std::printf("listening\n");
            std::fflush(stdout);
        }
    }

private:
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string path = argv[2];
    if (std::strcmp(argv[1], "send") == 0) {
        const bool sent = lumivex::wayland::SendActivationToken(path, lumivex::wayland::LaunchActivationToken());
        std::printf(sent ? "sent\n" : "not sent\n");
        return 0;
    }
    QGuiApplication app(argc, argv);
    Window window;
    window.setTitle("activation-probe");
    window.resize(200, 150);
    std::string error;
    const auto listener = lumivex::wayland::ActivationListener::Create(
        path,
        [&](const std::string& token) {
            std::printf("token %s\n", token.c_str());
            std::fflush(stdout);
            lumivex::wayland::RequestActivation(&window, token);
        },
        error);
    if (listener == nullptr) {
        std::printf("cannot listen: %s\n", error.c_str());
        return 1;
    }
    window.show();
    return app.exec();
}
