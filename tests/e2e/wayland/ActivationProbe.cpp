// Both ends of the single-instance hand-over as the Wayland desktop uses them, for the tests.
//   listen PATH: a Qt window titled "activation-probe" that listens at PATH; prints "listening"
//                once shown and "token T" for each hand-over, then asks for its activation with T.
//   send PATH:   hands this start's XDG_ACTIVATION_TOKEN to PATH; prints "sent" or "not sent".
//   raw PATH HEX: connects to PATH, writes the bytes given in hexadecimal and closes (what no start
//                would send); prints "written" or "not written".
#include "qt/HandOverListener.h"
#include "wayland/Activation.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
    if (argc == 4 && std::strcmp(argv[1], "raw") == 0) {
        std::string bytes;
        for (const char* h = argv[3]; h[0] != '\0' && h[1] != '\0'; h += 2)
            bytes += static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16));
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
        const bool written = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                             write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        std::printf(written ? "written\n" : "not written\n");
        return 0;
    }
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
    const auto listener = lumivex::qt::HandOverListener::Create(
        path,
        [&](const std::string& token) {
            std::printf("token %s\n", token.c_str());
            std::fflush(stdout);
            lumivex::wayland::RequestActivation(&window, token);
        },
        {}, error);
    if (listener == nullptr) {
        std::printf("cannot listen: %s\n", error.c_str());
        return 1;
    }
    window.show();
    return app.exec();
}
