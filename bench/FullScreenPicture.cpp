// The floor of showing a frozen picture on a compositor without layers: a minimal Qt client that,
// at "show" on stdin, shows one frameless full-screen window per screen, each painting a picture
// of the screen's pixel size made beforehand; "hide" closes them (each "show" makes new windows, as
// a client showing a picture for the first time would). Titled "Lumivex floor".
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

QImage PictureOf(QScreen* screen) {
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    QImage picture(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) row[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    return picture;
}

class PictureWindow : public QRasterWindow {
public:
    PictureWindow(QScreen* screen, const QImage& picture) : picture_(picture) {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setTitle(QStringLiteral("Lumivex floor"));
        setScreen(screen);
        setGeometry(screen->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QRect(QPoint(), size()), picture_);
    }

private:
    const QImage& picture_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    QGuiApplication app(argc, argv);
    std::vector<QImage> pictures;
    for (QScreen* s : QGuiApplication::screens()) pictures.push_back(PictureOf(s));
    std::vector<std::unique_ptr<PictureWindow>> windows;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        while (read(STDIN_FILENO, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "show") {
                const auto screens = QGuiApplication::screens();
                for (qsizetype i = 0; i < screens.size() && static_cast<size_t>(i) < pictures.size(); ++i) {
                    windows.push_back(std::make_unique<PictureWindow>(screens[i], pictures[static_cast<size_t>(i)]));
                    windows.back()->showFullScreen();
                }
            } else if (line == "hide") {
                windows.clear();
            }
            line.clear();
            return;
        }
        QGuiApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
