// Real input for a headless GNOME Shell: a remote-desktop session of mutter's with a screen-cast
// stream of every monitor (absolute motion is given relative to a stream), driven by lines on
// stdin, each answered "ok" once mutter has taken it (or "error WHY"):
//   move CONNECTOR X Y   the pointer to (X, Y) of that monitor's stream
//   down BUTTON | up BUTTON   evdev button codes (BTN_LEFT = 272)
//   key CODE | keydown CODE | keyup CODE   evdev key codes (Esc = 1)
// Prints "ready" once every stream runs. Mutter adds its virtual keyboard at the first key, which
// it then delivers only as a release: a Shift is pressed and released first.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QMap>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

const QString kRemote = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kCast = QStringLiteral("org.gnome.Mutter.ScreenCast");

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class StreamWatch : public QObject {
    Q_OBJECT
public:
    int started = 0;
public slots:
    void Added(uint) { ++started; }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList connectors = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface remote(kRemote, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kRemote, bus);
    const QDBusReply<QDBusObjectPath> rd = remote.call(QStringLiteral("CreateSession"));
    if (!rd.isValid()) {
        Say(QStringLiteral("error remote desktop: ") + rd.error().message());
        return 1;
    }
    const QString rdPath = rd.value().path();
    QDBusInterface session(kRemote, rdPath, kRemote + QStringLiteral(".Session"), bus);
    const QString id = session.property("SessionId").toString();
    QDBusInterface cast(kCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"), kCast, bus);
    const QDBusReply<QDBusObjectPath> sc =
        cast.call(QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}});
    if (!sc.isValid()) {
        Say(QStringLiteral("error screen cast: ") + sc.error().message());
        return 1;
    }
    QDBusInterface castSession(kCast, sc.value().path(), kCast + QStringLiteral(".Session"), bus);
    StreamWatch watch;
    QMap<QString, QString> streams;
    for (const QString& c : connectors) {
        const QDBusReply<QDBusObjectPath> s = castSession.call(QStringLiteral("RecordMonitor"), c, QVariantMap{});
        if (!s.isValid()) {
            Say(QStringLiteral("error record ") + c + QStringLiteral(": ") + s.error().message());
            return 1;
        }
        streams.insert(c, s.value().path());
        bus.connect(kCast, s.value().path(), kCast + QStringLiteral(".Stream"), QStringLiteral("PipeWireStreamAdded"), &watch,
                    SLOT(Added(uint)));
    }
    const QDBusMessage started = session.call(QStringLiteral("Start"));
    if (started.type() == QDBusMessage::ErrorMessage) {
        Say(QStringLiteral("error start: ") + started.errorMessage());
        return 1;
    }
    QTimer wait;
    QObject::connect(&wait, &QTimer::timeout, [&] {
        if (watch.started < connectors.size()) return;
        wait.stop();
        // The virtual keyboard comes with the first key: a Shift, so that real keys arrive whole.
        session.call(QStringLiteral("NotifyKeyboardKeycode"), 42u, true);
        session.call(QStringLiteral("NotifyKeyboardKeycode"), 42u, false);
        Say(QStringLiteral("ready"));
    });
    wait.start(20);

    auto answer = [](const QDBusMessage& m) {
        Say(m.type() == QDBusMessage::ErrorMessage ? QStringLiteral("error ") + m.errorMessage() : QStringLiteral("ok"));
    };
    auto run = [&](const QString& line) {
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.size() == 4 && w[0] == QLatin1String("move") && streams.contains(w[1])) {
            answer(session.call(QStringLiteral("NotifyPointerMotionAbsolute"), streams[w[1]], w[2].toDouble(), w[3].toDouble()));
        } else if (w.size() == 2 && (w[0] == QLatin1String("down") || w[0] == QLatin1String("up"))) {
            answer(session.call(QStringLiteral("NotifyPointerButton"), w[1].toInt(), w[0] == QLatin1String("down")));
        } else if (w.size() == 2 && w[0] == QLatin1String("key")) {
            session.call(QStringLiteral("NotifyKeyboardKeycode"), w[1].toUInt(), true);
            answer(session.call(QStringLiteral("NotifyKeyboardKeycode"), w[1].toUInt(), false));
        } else if (w.size() == 2 && (w[0] == QLatin1String("keydown") || w[0] == QLatin1String("keyup"))) {
            answer(session.call(QStringLiteral("NotifyKeyboardKeycode"), w[1].toUInt(), w[0] == QLatin1String("keydown")));
        } else {
            Say(QStringLiteral("error unknown ") + line);
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[1024];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            session.call(QStringLiteral("Stop"));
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
    return app.exec();
}

#include "MutterInput.moc"
