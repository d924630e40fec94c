// A stand-in for the desktop portal's Screenshot service, for a private session bus. It follows the
// documented interface: the name org.freedesktop.portal.Desktop, the object
// /org/freedesktop/portal/desktop with org.freedesktop.portal.Screenshot, whose
// Screenshot(s parent_window, a{sv} options) returns the handle of a Request object
// (/org/freedesktop/portal/desktop/request/SENDER/TOKEN) that later sends
// Response(u response, a{sv} results) and can be withdrawn with Close().
//
//   lumivex_portal_stand_in [--permission=yes|no] MODE [ARG] [DELAY_MS]
//     --permission     also serves the permission store (org.freedesktop.impl.portal.PermissionStore)
//                      whose `screenshot` entry for programs outside a sandbox holds that answer
//     serve PNG        answers 0 with a fresh copy of PNG (a file:// uri), DELAY_MS after the reply
//     serve-early PNG  the same, with the Response sent before the call's reply
//     refuse CODE      answers CODE (1: cancelled by the user, 2: ended otherwise)
//     silent           never answers
//     uri TEXT         answers 0 with TEXT as the uri
//     no-screenshot    the portal without Screenshot (it exports ScreenCast only)
//
// Prints "ready" once it owns the name, then one line per call:
//   call PARENT_WINDOW interactive=BOOL token=TOKEN handle=PATH sender=NAME
//   served PATH | closed PATH
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Portal : public QDBusVirtualObject {
public:
    Portal(QString mode, QString arg, int delayMs) : mode_(std::move(mode)), arg_(std::move(arg)), delayMs_(delayMs) {}

    QString introspect(const QString& path) const override {
        if (path != kPath) return {};
        if (mode_ == QLatin1String("no-screenshot"))
            return QStringLiteral("<interface name=\"org.freedesktop.portal.ScreenCast\">"
                                  "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Screenshot\">"
                              "<method name=\"Screenshot\"><arg type=\"s\" name=\"parent_window\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" name=\"options\" direction=\"in\"/>"
                              "<arg type=\"o\" name=\"handle\" direction=\"out\"/></method>"
                              "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        // A virtual object answers its own introspection.
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            bus.send(m.createReply(QStringLiteral("<node>") + introspect(m.path()) + QStringLiteral("</node>")));
            return true;
        }
        if (m.interface() == kRequest && m.member() == QLatin1String("Close")) {
            Say(QStringLiteral("closed ") + m.path());
            bus.send(m.createReply());
            return true;
        }
        if (m.path() != kPath || m.interface() != kScreenshot || m.member() != QLatin1String("Screenshot") ||
            mode_ == QLatin1String("no-screenshot")) {
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                        QStringLiteral("No such interface or method")));
            return true;
        }
        if (m.signature() != QLatin1String("sa{sv}")) {
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                        QStringLiteral("Screenshot takes (sa{sv})")));
            return true;
        }
        const QString parent = m.arguments().at(0).toString();
        const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().at(1));
        const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("t%1").arg(++serial_)).toString();
        QString sender = m.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        Say(QStringLiteral("call \"%1\" interactive=%2 token=%3 handle=%4 sender=%5")
                .arg(parent, options.contains(QStringLiteral("interactive"))
                                 ? (options.value(QStringLiteral("interactive")).toBool() ? QStringLiteral("true")
                                                                                          : QStringLiteral("false"))
                                 : QStringLiteral("unset"),
                     token, handle, m.service()));

        const QDBusMessage reply = m.createReply(QVariant::fromValue(QDBusObjectPath(handle)));
        if (mode_ == QLatin1String("silent")) {
            bus.send(reply);
            return true;
        }
        uint code = 0;
        QVariantMap results;
        if (mode_ == QLatin1String("refuse")) {
            code = arg_.toUInt();
        } else if (mode_ == QLatin1String("uri")) {
            results.insert(QStringLiteral("uri"), arg_);
        } else {  // serve, serve-early: a fresh file each time, as the portal writes one
            const QFileInfo source(arg_);
            const QString copy = source.absolutePath() + QStringLiteral("/portal-shot-%1.png").arg(++serial_);
            QFile::remove(copy);
            if (!QFile::copy(arg_, copy)) Say(QStringLiteral("cannot copy ") + arg_);
            Say(QStringLiteral("served ") + copy);
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(copy).toString());
        }
        QDBusMessage response = QDBusMessage::createTargetedSignal(m.service(), handle, kRequest, QStringLiteral("Response"));
        response << code << results;
        if (mode_ == QLatin1String("serve-early")) {
            bus.send(response);
            bus.send(reply);
        } else {
            bus.send(reply);
            QDBusConnection c = bus;
            QTimer::singleShot(delayMs_, [c, response]() mutable { c.send(response); });
        }
        return true;
    }

private:
    QString mode_, arg_;
    int delayMs_;
    int serial_ = 0;
};

// The permission store's Lookup(table, id) -> (a{sas} permissions, v data), one table and entry.
class PermissionStore : public QDBusVirtualObject {
public:
    explicit PermissionStore(QString answer) : answer_(std::move(answer)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.member() != QLatin1String("Lookup") || m.arguments().size() != 2) {
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no")));
            return true;
        }
        Say(QStringLiteral("lookup ") + m.arguments().at(0).toString() + QLatin1Char(' ') + m.arguments().at(1).toString());
        if (m.arguments().at(0).toString() != QLatin1String("screenshot") ||
            m.arguments().at(1).toString() != QLatin1String("screenshot")) {
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("No entry")));
            return true;
        }
        QMap<QString, QStringList> permissions;
        permissions.insert(QString(), {answer_});
        bus.send(m.createReply(QVariantList{QVariant::fromValue(permissions),
                                            QVariant::fromValue(QDBusVariant(QVariant(0u)))}));
        return true;
    }

private:
    QString answer_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString permission;
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i].startsWith(QLatin1String("--permission="))) permission = args.takeAt(i--).mid(13);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s MODE [ARG] [DELAY_MS]\n", argv[0]);
        return 2;
    }
    Portal portal(args.at(1), args.size() > 2 ? args.at(2) : QString(), args.size() > 3 ? args.at(3).toInt() : 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot take the portal's name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
    PermissionStore store(permission);
    if (!permission.isEmpty() &&
        (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), &store) ||
         !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.PermissionStore")))) {
        std::fprintf(stderr, "cannot take the permission store's name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    Say(QStringLiteral("ready"));
    return app.exec();
}
