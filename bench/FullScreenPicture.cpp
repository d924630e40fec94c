// The floor of showing a frozen picture on a compositor without layers: a minimal Qt client that,
// at "show" on stdin, shows one frameless full-screen window per screen, each painting a picture
// of the screen's pixel size made beforehand; "hide" hides them. Titled "Lumivex floor".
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

class PictureWindow : public QRasterWindow {
public:
    explicit PictureWindow(QScreen* screen) {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setTitle(QStringLiteral("Lumivex floor"));
        setScreen(screen);
        setGeometry(screen->geometry());
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        picture_ = QImage(pixels, QImage::Format_RGB32);
        for (int y = 0; y < pixels.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture_.scanLine(y));
            for (int x = 0; x < pixels.width(); ++x) row[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(QRect(QPoint(), size()), picture_);
    }

private:
    QImage picture_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    QGuiApplication app(argc, argv);
    std::vector<std::unique_ptr<PictureWindow>> windows;
    for (QScreen* s : QGuiApplication::screens()) windows.push_back(std::make_unique<PictureWindow>(s));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        while (read(STDIN_FILENO, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "show")
                for (auto& w : windows) w->showFullScreen();
            else if (line == "hide")
                for (auto& w : windows) w->hide();
            line.clear();
            return;
        }
        QGuiApplication::quit();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
