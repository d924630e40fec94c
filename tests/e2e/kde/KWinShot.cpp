// A picture of KWin's screen through org.kde.KWin.ScreenShot2, written as a PNG:
//   lumivex_kwin_shot FILE.png OUTPUT   one output by name (Virtual-0, Virtual-1...), at that output's scale
//   lumivex_kwin_shot FILE.png          the whole workspace, at the largest scale of its outputs
// No pointer in it. Prints "ok WIDTHxHEIGHT" and exits 0, or "error WHY" and exits non-zero.
//
// KWin 5.27 grants this to a process only through an application desktop file (in
// $XDG_DATA_HOME/applications or the system's; one added while KWin runs counts) that lists it,
//   X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
// and whose Exec line's first word, resolved to a real path, is the process's /proc/PID/exe
// (measured: an absolute path or a link to the binary works, arguments after it are ignored; a
// bare name found on PATH and a copy of the binary elsewhere are refused). The first such file
// found is the one read: one file per program, listing everything it needs.
// The call takes the write end of a pipe and returns the raw image's width, height, stride and
// QImage format; KWin writes the pixels into the pipe (read here on a thread of its own, so a
// picture larger than the pipe's buffer cannot stall either side).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QImage>

#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

int Fail(const QString& why) {
    std::printf("error %s\n", why.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) return Fail(QStringLiteral("usage: lumivex_kwin_shot FILE.png [OUTPUT]"));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Fail(QStringLiteral("no pipe"));
    QByteArray data;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) data.append(buf, n);
    });
    QVariantMap options{{QStringLiteral("include-cursor"), false}, {QStringLiteral("native-resolution"), true}};
    QDBusMessage call;
    {
        const QDBusUnixFileDescriptor out(fds[1]);  // a copy of its own
        close(fds[1]);
        const QString path = QStringLiteral("/org/kde/KWin/ScreenShot2"), iface = QStringLiteral("org.kde.KWin.ScreenShot2");
        if (args.size() == 3) {
            call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, iface, QStringLiteral("CaptureScreen"));
            call << args[2] << options << QVariant::fromValue(out);
        } else {
            call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, iface, QStringLiteral("CaptureWorkspace"));
            call << options << QVariant::fromValue(out);
        }
    }
    QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    call = QDBusMessage();  // the last copy of the write end goes: the reader sees the end of the pixels
    reader.join();
    close(fds[0]);
    if (reply.type() == QDBusMessage::ErrorMessage) return Fail(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value(QStringLiteral("width")).toInt(), height = results.value(QStringLiteral("height")).toInt();
    const int stride = results.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(results.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || data.size() < qsizetype(stride) * height)
        return Fail(QStringLiteral("short picture: %1 bytes for %2x%3 stride %4").arg(data.size()).arg(width).arg(height).arg(stride));
    const QImage image(reinterpret_cast<const uchar*>(data.constData()), width, height, stride, format);
    if (!image.convertToFormat(QImage::Format_RGB32).save(args[1], "PNG")) return Fail(QStringLiteral("cannot write ") + args[1]);
    std::printf("ok %dx%d\n", width, height);
    return 0;
}
