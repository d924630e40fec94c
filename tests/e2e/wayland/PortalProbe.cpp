// Runs the portal capture and cover as the program will (Qt's Wayland platform, Qt's scaling off),
// driven by lines on stdin, and prints what it sees, one line each:
//   output I NAME X Y W H PW PH       every output at the start (layout, pixel size)
//   ready
//   available MS        -> available 1|0
//   capture             -> captured | capture-failed PROBLEM DETAIL, when the answer comes; an
//                          event queued just before says "event-ran" (the GUI runs meanwhile)
//   save I PATH         -> saved I      (output I's picture as a PNG)
//   cover               -> covered | cover-failed MESSAGE
//   fill I X Y W H RGB  -> filled       (paints a rectangle into output I's picture, repaints it)
//   hide                -> hidden
// Cover input: motion I PX PY LX LY | down I CODE PX PY | up I CODE PX PY | key KEY | keyup KEY |
// closed I (KEY: see KeyText.h)
#include "wayland/PortalAvailability.h"
#include "wayland/PortalScreens.h"

#include "KeyText.h"

#include <QGuiApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace lumivex::wayland;

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

void Report(const CoverEvent& e) {
    const std::string i = std::to_string(e.output), px = std::to_string(e.pixel.x), py = std::to_string(e.pixel.y);
    switch (e.kind) {
    case CoverEvent::Kind::Motion: Say("motion " + i + " " + px + " " + py + " " + Number(e.layoutX) + " " + Number(e.layoutY)); break;
    case CoverEvent::Kind::ButtonDown: Say("down " + i + " " + std::to_string(e.code) + " " + px + " " + py); break;
    case CoverEvent::Kind::ButtonUp: Say("up " + i + " " + std::to_string(e.code) + " " + px + " " + py); break;
    case CoverEvent::Kind::KeyDown: Say("key " + KeyText(e)); break;
    case CoverEvent::Kind::KeyUp: Say("keyup " + KeyText(e)); break;
    case CoverEvent::Kind::Closed: Say("closed " + i); break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    PortalScreens screens;
    const auto& outputs = screens.Outputs();
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        Say("output " + std::to_string(i) + " " + o.name + " " + std::to_string(o.x) + " " + std::to_string(o.y) + " " +
            std::to_string(o.width) + " " + std::to_string(o.height) + " " + std::to_string(o.pixelWidth) + " " +
            std::to_string(o.pixelHeight));
    }

    QTimer coverWatch;
    coverWatch.setInterval(20);
    QObject::connect(&coverWatch, &QTimer::timeout, [&] {
        if (screens.Covered()) {
            coverWatch.stop();
            Say("covered");
        }
    });

    auto run = [&](const QString& line) {
        QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.isEmpty()) return;
        const QString cmd = w.takeFirst();
        if (cmd == QLatin1String("available") && w.size() == 1) {
            Say(std::string("available ") + (PortalScreenshotAvailable(w[0].toInt()) ? "1" : "0"));
        } else if (cmd == QLatin1String("capture")) {
            QTimer::singleShot(0, [] { Say("event-ran"); });
            screens.BeginCapture([](const Captured& r) {
                if (r.ok) Say("captured");
                else Say("capture-failed " + std::to_string(static_cast<int>(r.problem)) + " " + r.detail);
            });
        } else if (cmd == QLatin1String("save") && w.size() == 2) {
            const Image p = screens.Picture(w[0].toUInt());
            const QImage img(reinterpret_cast<const uchar*>(p.pixels), p.width, p.height, p.stride, QImage::Format_RGB32);
            Say((p.pixels && img.save(w[1], "PNG") ? "saved " : "save-failed ") + w[0].toStdString());
        } else if (cmd == QLatin1String("cover")) {
            lumivex::CaptureProblem problem{};
            if (screens.ShowCover(Report, problem)) coverWatch.start();
            else Say("cover-failed " + std::to_string(static_cast<int>(problem)));
        } else if (cmd == QLatin1String("fill") && w.size() == 6) {
            const size_t i = w[0].toUInt();
            const Image p = screens.Picture(i);
            const int x0 = w[1].toInt(), y0 = w[2].toInt(), width = w[3].toInt(), height = w[4].toInt();
            const uint32_t rgb = 0xFF000000u | w[5].toUInt(nullptr, 16);
            for (int y = y0; y < y0 + height; ++y)
                for (int x = x0; x < x0 + width; ++x) p.pixels[static_cast<size_t>(y) * (p.stride / 4) + x] = rgb;
            screens.Repaint(i, x0, y0, width, height);
            Say("filled");
        } else if (cmd == QLatin1String("hide")) {
            screens.HideCover();
            Say("hidden");
        } else {
            Say("unknown " + line.toStdString());
        }
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[1024];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            run(line);
        }
    });
    Say("ready");
    return app.exec();
}
