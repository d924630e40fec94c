#include "wayland/PortalScreens.h"

#include <QBackingStore>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWindow>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <dbus/dbus.h>
#include <wayland-client.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "xdg-output-unstable-v1-client-protocol.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace lumivex::wayland {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// How long a request waits for the portal's answer. Granted, the portal only takes the picture
// (0.3-1.2 s measured, more when the bus must start it first). Not granted (or unknown), the
// portal may be showing the user a question, which it waits 25 s for: the request outlasts it.
constexpr int kGrantedWaitMs = 15000;
constexpr int kAskingWaitMs = 60000;
// The permission store answers at once, or is started by the bus first.
constexpr int kPermissionLookupMs = 3000;

// ---- Availability (plain libdbus: it runs before any Qt application object exists) -----------

// The session bus address as libdbus would find it, without its X11 autolaunch fallback (which
// could start a bus of its own).
std::string SessionBusAddress() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string("unix:path=") + run + "/bus";
    return {};
}

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
}

}  // namespace

bool PortalScreenshotAvailable(int timeoutMs) {
    const std::string address = SessionBusAddress();
    if (address.empty()) return false;
    const QDeadlineTimer deadline(std::max(timeoutMs, 1));
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &err);
    if (!bus) {
        dbus_error_free(&err);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, false);
    // The bus answers nothing before Hello; sent by hand so that it, too, waits no longer than
    // the deadline.
    auto call = [&](DBusMessage* m) -> DBusMessage* {
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, m, Remaining(deadline), &err);
        dbus_message_unref(m);
        dbus_error_free(&err);
        return reply;
    };
    bool found = false;
    if (DBusMessage* hello = call(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                               "org.freedesktop.DBus", "Hello"))) {
        dbus_message_unref(hello);
        // Introspection starts the portal if the bus can activate it.
        if (DBusMessage* reply = call(dbus_message_new_method_call(kPortalService, kPortalPath,
                                                                   "org.freedesktop.DBus.Introspectable",
                                                                   "Introspect"))) {
            const char* xml = nullptr;
            if (dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID) && xml)
                found = std::string_view(xml).find(std::string("\"") + kScreenshotInterface + "\"") !=
                        std::string_view::npos;
            dbus_error_free(&err);
            dbus_message_unref(reply);
        }
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return found;
}

std::string PicturesFolder() {
    const QString forced = qEnvironmentVariable("XDG_PICTURES_DIR");
    // Qt reads user-dirs.dirs as KDE's portal does, and falls back to ~/Pictures.
    return (forced.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : forced).toStdString();
}

// ---- The portal exchange --------------------------------------------------------------------

namespace {

// What the Request object's Response signal carries. Lives in the exchange's thread.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 0;
    QVariantMap results;
    QEventLoop* loop = nullptr;

public slots:
    void Response(uint code, const QVariantMap& values) {
        if (answered) return;
        answered = true;
        response = code;
        results = values;
        if (loop) loop->quit();
    }
};

bool IsMissingService(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

std::string Shortened(const QString& s) {
    constexpr qsizetype kMax = 200;
    return (s.size() > kMax ? s.left(kMax) + QStringLiteral("...") : s).toStdString();
}

// The portal's stored answer for programs outside a sandbox (app id ""), in the permission store's
// `screenshot` table. Unknown where there is no store or no entry (KDE's portal asks nobody).
enum class Permission { Unknown, Unset, Granted, Denied };

Permission LookUpPermission(QDBusConnection& bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    call << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPermissionLookupMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // No such table or entry yet: the portal will ask (GNOME); no store at all: nobody knows.
        return reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound") ? Permission::Unset
                                                                                           : Permission::Unknown;
    }
    const auto permissions = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().first());
    const auto it = permissions.find(QString());
    if (it == permissions.end() || it->isEmpty()) return Permission::Unset;
    if (it->first() == QLatin1String("yes")) return Permission::Granted;
    if (it->first() == QLatin1String("no")) return Permission::Denied;
    return Permission::Unset;
}

struct PortalAnswer {
    Captured result;
    QString path;              // the picture's file when ok
    struct timespec asked {};  // when the request was made (the file clock's own granularity)
};

// The request, on the exchange's own connection: the Response signal subscribed on the request
// path the portal will use before the call is made (the portal may answer before the call returns),
// then this thread's own event loop until the answer or `waitMs`.
PortalAnswer AskPortal(QDBusConnection& bus, int waitMs, int serial) {
    PortalAnswer answer;
    const QDeadlineTimer deadline(waitMs);
    const QString token = QStringLiteral("lumivex%1_%2").arg(serial).arg(QRandomGenerator::global()->generate());
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    ResponseReceiver receiver;
    auto subscribe = [&](const QString& path) {
        return bus.connect(QLatin1String(kPortalService), path, QLatin1String(kRequestInterface),
                           QStringLiteral("Response"), &receiver, SLOT(Response(uint, QVariantMap)));
    };
    subscribe(expected);

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kScreenshotInterface), QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    // File times come from the kernel's coarse clock: read the same clock, so that a file written
    // for this request is never older than the request.
    clock_gettime(CLOCK_REALTIME_COARSE, &answer.asked);
    const QDBusMessage reply = bus.call(call, QDBus::Block, Remaining(deadline));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (IsMissingService(reply.errorName()))
            answer.result = {false, CaptureProblem::NoPortal, Shortened(reply.errorName())};
        else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                 reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
            answer.result = {false, CaptureProblem::NoPortalAnswer, "no reply to the call"};
        else
            answer.result = {false, CaptureProblem::PortalFailed,
                             Shortened(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage())};
        return answer;
    }
    // An older portal may answer on a path of its own choosing: follow it.
    QString handle = expected;
    if (!reply.arguments().isEmpty()) {
        const QString returned = reply.arguments().first().value<QDBusObjectPath>().path();
        if (!returned.isEmpty() && returned != expected) {
            handle = returned;
            subscribe(returned);
        }
    }
    QEventLoop loop;
    receiver.loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(Remaining(deadline));
    // Signals that came while the call blocked are queued here, so none is missed.
    if (!receiver.answered) loop.exec();
    receiver.loop = nullptr;

    if (!receiver.answered) {
        answer.result = {false, CaptureProblem::NoPortalAnswer, "no answer in " + std::to_string(waitMs) + " ms"};
        // Withdraw the request so that no dialog or file appears later.
        bus.call(QDBusMessage::createMethodCall(QLatin1String(kPortalService), handle, QLatin1String(kRequestInterface),
                                                QStringLiteral("Close")),
                 QDBus::Block, kPermissionLookupMs);
    } else if (receiver.response == 1) {
        // KDE's portal also answers 1 when it cannot save its picture in the pictures folder (where
        // it saves every picture first): the reason names that folder, which is never made here.
        const std::string pictures = PicturesFolder();
        if (!QFileInfo(QString::fromStdString(pictures)).isDir())
            answer.result = {false, CaptureProblem::NoPicturesFolder, "response 1, no folder " + pictures};
        else
            answer.result = {false, CaptureProblem::Cancelled, "response 1"};
    } else if (receiver.response != 0) {
        answer.result = {false, CaptureProblem::PortalFailed, "response " + std::to_string(receiver.response)};
    } else {
        const QString uri = receiver.results.value(QStringLiteral("uri")).toString();
        const QUrl url(uri, QUrl::StrictMode);
        if (uri.isEmpty())
            answer.result = {false, CaptureProblem::BadPicture, "no uri in the answer"};
        else if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
            answer.result = {false, CaptureProblem::BadPicture, "not a local file: " + Shortened(uri)};
        else {
            answer.result = {true, {}, {}};
            answer.path = url.toLocalFile();
        }
    }
    return answer;
}

bool NotBefore(const struct statx_timestamp& t, const struct timespec& since) {
    return t.tv_sec > since.tv_sec || (t.tv_sec == since.tv_sec && static_cast<long>(t.tv_nsec) >= since.tv_nsec);
}

// Reads the picture the portal named and removes it: the portal keeps no copy for us, and every
// Start would otherwise leave a screenshot in the user's pictures folder. Removed only when it is
// what this request produced: a regular file (not a link), ours, made after the request, still
// the same file under its name. Anything else is read where possible and left alone.
bool TakePictureFile(const QString& path, const struct timespec& asked, QByteArray& bytes, std::string& error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open the picture: ") + std::strerror(errno) + ": " + Shortened(path);
        return false;
    }
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 || !S_ISREG(st.stx_mode)) {
        close(fd);
        error = "not a regular file: " + Shortened(path);
        return false;
    }
    QFile file;
    bool read = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (read) {
        bytes = file.readAll();
        read = file.error() == QFileDevice::NoError;
        file.close();
    } else {
        close(fd);
    }
    if (!read) error = "cannot read the picture: " + Shortened(path);

    const struct statx_timestamp made = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    struct stat now {};
    const bool same = lstat(name.constData(), &now) == 0 && S_ISREG(now.st_mode) &&
                      now.st_dev == makedev(st.stx_dev_major, st.stx_dev_minor) && now.st_ino == st.stx_ino;
    if (same && st.stx_uid == geteuid() && st.stx_nlink == 1 && NotBefore(made, asked)) unlink(name.constData());
    return read;
}

// One capture, start to finish, off the GUI thread: ask, read and remove the file, decode, cut.
// Nothing of the program can happen meanwhile on this thread, and the GUI thread stays free.
struct Exchange {
    Captured result;
    QImage whole;                // the decoded picture, Format_RGB32
    std::vector<QImage> parts;   // one per output; where no resampling is needed, views into `whole`
};

Exchange RunExchange(const std::vector<Output>& outputs) {
    static std::atomic<int> serial{0};
    const int n = ++serial;
    const QString connectionName = QStringLiteral("lumivex-portal-%1").arg(n);
    Exchange ex;
    PortalAnswer answer;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            answer.result = {false, CaptureProblem::NoPortal, "no session bus: " + Shortened(bus.lastError().message())};
        } else {
            // Granted: the portal answers on its own. Otherwise it may ask the user first, and as
            // long as its question is up the request must not give up.
            const Permission before = LookUpPermission(bus);
            answer = AskPortal(bus, before == Permission::Granted ? kGrantedWaitMs : kAskingWaitMs, n);
            if (!answer.result.ok && (answer.result.problem == CaptureProblem::PortalFailed ||
                                      answer.result.problem == CaptureProblem::NoPortalAnswer)) {
                const Permission after = LookUpPermission(bus);
                if (after == Permission::Denied) answer.result.problem = CaptureProblem::Denied;
                else if (after == Permission::Granted && before != Permission::Granted &&
                         answer.result.problem == CaptureProblem::NoPortalAnswer)
                    answer.result.problem = CaptureProblem::GrantedLater;
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!answer.result.ok) {
        ex.result = answer.result;
        return ex;
    }

    QByteArray bytes;
    std::string error;
    if (!TakePictureFile(answer.path, answer.asked, bytes, error)) {
        ex.result = {false, CaptureProblem::BadPicture, error};
        return ex;
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (!reader.read(&ex.whole)) {
        ex.result = {false, CaptureProblem::BadPicture, reader.errorString().toStdString() + ": " + Shortened(answer.path)};
        return ex;
    }
    bytes.clear();
    ex.parts = SplitLayoutPicture(ex.whole, outputs, error);
    if (ex.parts.empty()) {
        ex.whole = {};
        ex.result = {false, CaptureProblem::BadPicture, error};
        return ex;
    }
    ex.result = {true, {}, {}};
    return ex;
}


// ---- Outputs ---------------------------------------------------------------------------------

// What each wl_output says of itself: the mode is the output's pixels whatever the layout's units.
struct OutputMode {
    std::string name;
    int x = 0, y = 0;  // layout position (xdg-output)
    int width = 0, height = 0;  // current mode, transformed to how it is shown
    int transform = 0;
    int scale = 1;
    bool positioned = false;
};

struct ModeReader {
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* manager = nullptr;
    std::deque<std::pair<wl_output*, OutputMode>> outputs;  // deque: listeners keep pointers into it
    std::vector<zxdg_output_v1*> xdgOutputs;
};

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t transform) {
        static_cast<OutputMode*>(data)->transform = transform;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        static_cast<OutputMode*>(data)->width = width;
        static_cast<OutputMode*>(data)->height = height;
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { static_cast<OutputMode*>(data)->scale = factor; },
    [](void* data, wl_output*, const char* name) { static_cast<OutputMode*>(data)->name = name; },
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* m = static_cast<OutputMode*>(data);
        m->x = x;
        m->y = y;
        m->positioned = true;
    },
    [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    [](void*, zxdg_output_v1*) {},
    [](void* data, zxdg_output_v1*, const char* name) { static_cast<OutputMode*>(data)->name = name; },
    [](void*, zxdg_output_v1*, const char*) {},
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
        auto* r = static_cast<ModeReader*>(data);
        if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
            auto* o = static_cast<wl_output*>(wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 4u)));
            r->outputs.emplace_back(o, OutputMode{});
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2) {
            r->manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// The outputs' modes, asked on a connection of our own (Qt keeps the mode to itself): Qt's screen
// geometry is the layout, whose units are physical pixels on GNOME in physical layout mode and
// logical ones elsewhere, so only the mode says how many pixels an output has.
std::vector<OutputMode> ReadModes() {
    std::vector<OutputMode> modes;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return modes;
    ModeReader r;
    r.registry = wl_display_get_registry(display);
    wl_registry_add_listener(r.registry, &kRegistryListener, &r);
    wl_display_roundtrip(display);
    for (auto& [output, mode] : r.outputs) {
        wl_output_add_listener(output, &kOutputListener, &mode);
        if (r.manager) {
            zxdg_output_v1* x = zxdg_output_manager_v1_get_xdg_output(r.manager, output);
            zxdg_output_v1_add_listener(x, &kXdgOutputListener, &mode);
            r.xdgOutputs.push_back(x);
        }
    }
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    for (auto& [output, mode] : r.outputs) {
        if (mode.transform % 2 == 1) std::swap(mode.width, mode.height);  // 90 and 270 degrees
        modes.push_back(mode);
    }
    for (zxdg_output_v1* x : r.xdgOutputs) zxdg_output_v1_destroy(x);
    if (r.manager) zxdg_output_manager_v1_destroy(r.manager);
    for (auto& [output, mode] : r.outputs) wl_output_destroy(output);
    wl_registry_destroy(r.registry);
    wl_display_disconnect(display);
    return modes;
}

// Qt's screens in Qt's order: the layout rectangle from Qt, the pixels from the output's mode, and
// the factor of a surface covering it as the integer scale the output announces (what Qt gives a
// window there as its device pixel ratio). Without a mode: the layout times that ratio.
std::vector<Output> ScreensOf(const QList<QScreen*>& screens) {
    const std::vector<OutputMode> modes = ReadModes();
    std::vector<Output> outputs;
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        const double dpr = screen->devicePixelRatio();
        Output o;
        o.name = screen->name().toStdString();
        o.x = g.x();
        o.y = g.y();
        o.width = g.width();
        o.height = g.height();
        o.pixelWidth = static_cast<int>(std::lround(g.width() * dpr));
        o.pixelHeight = static_cast<int>(std::lround(g.height() * dpr));
        o.pixelRatio = dpr;
        auto match = std::find_if(modes.begin(), modes.end(), [&](const OutputMode& m) {
            return !o.name.empty() && m.name == o.name;
        });
        if (match == modes.end())
            match = std::find_if(modes.begin(), modes.end(),
                                 [&](const OutputMode& m) { return m.positioned && m.x == o.x && m.y == o.y; });
        if (match != modes.end() && match->width > 0 && match->height > 0) {
            o.pixelWidth = match->width;
            o.pixelHeight = match->height;
        }
        outputs.push_back(o);
    }
    return outputs;
}

// Qt's buttons in the order of the kernel's BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE...
uint32_t ButtonCode(Qt::MouseButton button) {
    constexpr uint32_t kBtnLeft = 0x110;
    switch (button) {
    case Qt::LeftButton: return kBtnLeft;
    case Qt::RightButton: return kBtnLeft + 1;
    case Qt::MiddleButton: return kBtnLeft + 2;
    default: break;
    }
    const auto bits = static_cast<uint32_t>(button);
    if (bits == 0 || (bits & (bits - 1)) != 0) return 0;
    uint32_t index = 0;
    while ((bits >> index) != 1) ++index;
    return kBtnLeft + index;  // ExtraButton1 (bit 3) is BTN_SIDE
}

// Qt's Wayland platform reports the xkb keycode, the evdev code + 8.
uint32_t KeyCode(const QKeyEvent* e) {
    if (e->nativeScanCode() > 8) return e->nativeScanCode() - 8;
    return e->key() == Qt::Key_Escape ? 1 : 0;
}

}  // namespace

// ---- Splitting the picture ---------------------------------------------------------------------

namespace {

// The rectangle `from` of `picture` at width x height pixels. Where the sizes differ each pixel
// takes the one under its centre: the colours shown are colours that were on the screen, never
// blends of them (a user reads pixels off this picture).
QImage Resampled(const QImage& picture, const QRect& from, int width, int height) {
    if (from.width() == width && from.height() == height) return picture.copy(from);
    QImage out(width, height, QImage::Format_RGB32);
    const double sx = double(from.width()) / width, sy = double(from.height()) / height;
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] = from.x() + std::min(static_cast<int>((x + 0.5) * sx), from.width() - 1);
    for (int y = 0; y < height; ++y) {
        const int sourceY = from.y() + std::min(static_cast<int>((y + 0.5) * sy), from.height() - 1);
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(sourceY));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = in[columns[static_cast<size_t>(x)]];
    }
    return out;
}

}  // namespace

std::vector<QImage> SplitLayoutPicture(QImage& picture, const std::vector<Output>& outputs, std::string& error) {
    if (outputs.empty()) {
        error = "no outputs";
        return {};
    }
    Rect layout;
    for (const Output& o : outputs) layout = Union(layout, {o.x, o.y, o.x + o.width, o.y + o.height});
    const int left = layout.Left, top = layout.Top;
    const int layoutWidth = layout.Width(), layoutHeight = layout.Height();
    if (picture.isNull() || layoutWidth <= 0 || layoutHeight <= 0) {
        error = "empty picture";
        return {};
    }
    const double k = double(picture.width()) / layoutWidth;
    // The height must follow the same factor (a pixel of rounding either way).
    if (std::abs(picture.height() - layoutHeight * k) > std::max(1.0, k)) {
        error = "picture " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) +
                " does not match the layout " + std::to_string(layoutWidth) + "x" + std::to_string(layoutHeight);
        return {};
    }
    // 32-bit pixels with or without alpha are the same bytes: taken as they are, not copied.
    switch (picture.format()) {
    case QImage::Format_RGB32: break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: picture.reinterpretAsFormat(QImage::Format_RGB32); break;
    default: picture.convertTo(QImage::Format_RGB32); break;
    }
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    std::vector<QImage> parts;
    for (const Output& o : outputs) {
        auto at = [k](int v) { return static_cast<int>(std::lround(v * k)); };
        const int x0 = at(o.x - left), y0 = at(o.y - top);
        const int x1 = std::min(at(o.x + o.width - left), picture.width());
        const int y1 = std::min(at(o.y + o.height - top), picture.height());
        if (x1 <= x0 || y1 <= y0 || o.pixelWidth <= 0 || o.pixelHeight <= 0) {
            error = "the picture does not hold the output " + o.name;
            return {};
        }
        const QRect from(x0, y0, x1 - x0, y1 - y0);
        if (from.width() == o.pixelWidth && from.height() == o.pixelHeight)
            parts.emplace_back(bits + y0 * stride + static_cast<qsizetype>(x0) * 4, from.width(), from.height(), stride,
                               QImage::Format_RGB32);
        else
            parts.push_back(Resampled(picture, from, o.pixelWidth, o.pixelHeight));
    }
    return parts;
}

// ---- The cover -----------------------------------------------------------------------------------

namespace {

// One output's cover: its picture 1:1 in device pixels, every pointer and key event reported. The
// window as the compositor configured it is the rule for the pointer: its size in surface units
// times its device pixel ratio is the output's pixels, a surface point times the ratio the pixel.
// It draws into a backing store of its own, only when something changed: Qt's Wayland platform
// exposes a window again at every configure and whenever frame callbacks resume after a late
// frame, and a paint there would send the whole picture again for nothing.
class CoverWindow : public QWindow {
public:
    CoverWindow(PortalScreens::State& state, size_t index, QScreen* screen);
    bool Shows() const;
    // From now on the window shows its picture: its first frame maps it.
    void Reveal();
    bool Revealed() const { return revealed_ && isVisible(); }
    // A rectangle of the picture changed (window units).
    void Update(const QRect& r);
    void Hide() {
        hiding_ = true;
        hide();
    }

protected:
    void exposeEvent(QExposeEvent*) override { Exposed(); }
    void paintEvent(QPaintEvent*) override { Exposed(); }
    void mouseMoveEvent(QMouseEvent* e) override { Report(CoverEvent::Kind::Motion, e->position(), 0); }
    void mousePressEvent(QMouseEvent* e) override {
        Report(CoverEvent::Kind::ButtonDown, e->position(), ButtonCode(e->button()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Report(CoverEvent::Kind::ButtonUp, e->position(), ButtonCode(e->button()));
    }
    void keyPressEvent(QKeyEvent* e) override { Key(CoverEvent::Kind::KeyDown, e); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(CoverEvent::Kind::KeyUp, e); }
    bool event(QEvent* e) override;

private:
    void Exposed();
    void Prepare();
    void Paint(const QRegion& region);
    void Report(CoverEvent::Kind kind, QPointF local, uint32_t code);
    void Key(CoverEvent::Kind kind, QKeyEvent* e) {
        // The compositor sends no repeats; Qt makes its own. Reported as the compositor would.
        if (!e->isAutoRepeat()) Report(kind, lastPointer_, KeyCode(e));
    }

    PortalScreens::State& state_;
    size_t index_;
    QBackingStore store_;
    QRegion dirty_;
    bool revealed_ = false, painted_ = false, hiding_ = false, closed_ = false, posted_ = false;
    QSize paintedSize_, preparedSize_;
    QPointF lastPointer_;
};

// One fully transparent pixel that takes the keyboard from Start until a cover has it, so that
// Esc in the start delay and while the portal answers reaches the program: GNOME's and KDE's
// compositors give a newly mapped window of the active program the focus.
class KeyCatcher : public QWindow {
public:
    explicit KeyCatcher(PortalScreens::State& state);

protected:
    void exposeEvent(QExposeEvent*) override;
    void keyPressEvent(QKeyEvent* e) override { Key(CoverEvent::Kind::KeyDown, e); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(CoverEvent::Kind::KeyUp, e); }

private:
    void Key(CoverEvent::Kind kind, QKeyEvent* e);

    PortalScreens::State& state_;
    QBackingStore store_;
    bool drawn_ = false;
};

}  // namespace

struct PortalScreens::State {
    std::vector<Output> outputs;
    QImage whole;                   // the portal's picture, Format_RGB32; the parts may view into it
    std::vector<QImage> pictures;   // one per output, Format_RGB32, shown by the covers as they are
    std::vector<uint32_t*> pixels;  // their bits, taken once so that no later access copies them
    // Shown (configured by the compositor, unmapped: nothing is committed) while the portal works.
    std::vector<QPointer<CoverWindow>> covers;
    bool coversFresh = false;       // made for the coming cover, never revealed
    std::vector<QPointer<CoverWindow>> retired;  // hidden, their deletion still queued
    std::function<void(const CoverEvent&)> onEvent;
    QPointer<KeyCatcher> catcher;
    std::function<void(const CoverEvent&)> onKeys;  // the catcher's
    QObject context;                // answers from the exchange's thread arrive through it
    uint64_t requests = 0;          // captures begun
    uint64_t awaited = 0;           // the one whose answer is awaited; 0: none
    bool coverWindows = true;       // false: capture only

    void EmitKey(const CoverEvent& e) {
        if (onKeys) {
            auto keep = onKeys;  // the handler may release the catcher
            keep(e);
        }
    }
    void ReleaseCatcher() {
        onKeys = nullptr;
        if (catcher) {
            catcher->hide();
            catcher->deleteLater();  // may run inside its own key handler
        }
        catcher = nullptr;
    }
    void Emit(const CoverEvent& e) {
        if (onEvent) {
            auto keep = onEvent;  // the handler may hide the cover and drop onEvent
            keep(e);
        }
    }
    void Retire(std::vector<QPointer<CoverWindow>>& windows) {
        for (auto& c : windows) {
            if (!c) continue;
            c->Hide();
            c->deleteLater();  // may run inside one of its event handlers
            retired.push_back(c);
        }
        windows.clear();
        coversFresh = false;
        std::erase_if(retired, [](const QPointer<CoverWindow>& c) { return c.isNull(); });
    }
    // Windows for every output, configured full-screen but not mapped while the portal works.
    void MakeCovers();
    bool Take(Exchange& ex) {
        if (!ex.result.ok) return false;
        whole = std::move(ex.whole);
        pictures = std::move(ex.parts);
        pixels.clear();
        for (QImage& part : pictures) pixels.push_back(reinterpret_cast<uint32_t*>(part.bits()));
        return true;
    }
};

namespace {

CoverWindow::CoverWindow(PortalScreens::State& state, size_t index, QScreen* screen)
    : state_(state), index_(index), store_(this) {
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setTitle(QStringLiteral("Lumivex cover"));
    setScreen(screen);
    setGeometry(screen->geometry());
}

void CoverWindow::Reveal() {
    revealed_ = true;
    // Configured already: painted now; else once the compositor has configured it.
    if (isExposed()) Paint(QRect(QPoint(), size()));
}

// Drawn from the loop, the changes of one pass together. Not through Qt's update requests: Qt's
// Wayland platform holds one back for good when the frame callback that was to bring it comes
// after the window was taken for hidden (a late frame), and the cover would stop changing.
void CoverWindow::Update(const QRect& r) {
    dirty_ += r;
    if (posted_) return;
    posted_ = true;
    QMetaObject::invokeMethod(this, [this] {
        posted_ = false;
        if (!revealed_ || !isExposed() || dirty_.isEmpty()) return;  // an expose draws it
        const QRegion region = dirty_;
        dirty_ = {};
        Paint(region);
    }, Qt::QueuedConnection);
}

// Before the picture nothing is committed, so the compositor maps nothing: the window waits
// configured, its backing store ready. After it, only a new size needs the picture again.
void CoverWindow::Exposed() {
    if (hiding_ || !isExposed()) return;
    if (!revealed_) {
        Prepare();
    } else if (!painted_ || paintedSize_ != size()) {
        dirty_ = {};
        Paint(QRect(QPoint(), size()));
    } else if (!dirty_.isEmpty()) {
        const QRegion region = dirty_;  // changes made while it was taken for hidden
        dirty_ = {};
        Paint(region);
    }
}

// The buffer the picture will be drawn into, made and its memory touched (Qt clears a buffer with
// alpha before painting) while the portal works: fresh shared memory costs its page faults.
void CoverWindow::Prepare() {
    if (preparedSize_ == size()) return;
    store_.resize(size());
    store_.beginPaint(QRect(QPoint(), size()));
    store_.endPaint();
    preparedSize_ = size();
}

void CoverWindow::Paint(const QRegion& region) {
    if (hiding_ || index_ >= state_.pictures.size()) return;
    store_.resize(size());
    store_.beginPaint(region);
    {
        QPainter p(store_.paintDevice());
        const QImage& picture = state_.pictures[index_];
        // Window units to picture pixels: 1:1 in device pixels when the window is the output's size.
        const double sx = double(picture.width()) / std::max(width(), 1);
        const double sy = double(picture.height()) / std::max(height(), 1);
        for (const QRect& r : region) {
            const QRectF source(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
            p.drawImage(QRectF(r), picture, source);
        }
    }
    store_.endPaint();
    store_.flush(region);
    painted_ = true;
    paintedSize_ = preparedSize_ = size();
}

bool CoverWindow::Shows() const {
    const Output& o = state_.outputs[index_];
    const double ratio = devicePixelRatio();
    return painted_ && !closed_ && isExposed() && std::lround(width() * ratio) == o.pixelWidth &&
           std::lround(height() * ratio) == o.pixelHeight;
}

bool CoverWindow::event(QEvent* e) {
    // The cover has the keyboard: the catcher is no longer needed.
    if (e->type() == QEvent::FocusIn && revealed_) state_.ReleaseCatcher();
    // The pointer arriving is a move to where it arrived (Qt sends no move with it).
    if (e->type() == QEvent::Enter) Report(CoverEvent::Kind::Motion, static_cast<QEnterEvent*>(e)->position(), 0);
    if (e->type() == QEvent::Close && !hiding_ && !closed_) {
        closed_ = true;
        Report(CoverEvent::Kind::Closed, lastPointer_, 0);
    }
    return QWindow::event(e);
}

KeyCatcher::KeyCatcher(PortalScreens::State& state) : state_(state), store_(this) {
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setTitle(QStringLiteral("Lumivex keys"));
    // With alpha the surface declares no opaque region: the compositor blends the clear pixel.
    QSurfaceFormat f = format();
    f.setAlphaBufferSize(8);
    setFormat(f);
    resize(1, 1);
}

void KeyCatcher::exposeEvent(QExposeEvent*) {
    if (drawn_ || !isExposed()) return;
    // Qt clears a buffer with alpha to transparent before painting: that clear pixel is the frame.
    const QRect all(QPoint(), size());
    store_.resize(size());
    store_.beginPaint(all);
    store_.endPaint();
    store_.flush(all);
    drawn_ = true;
}

void KeyCatcher::Key(CoverEvent::Kind kind, QKeyEvent* e) {
    if (e->isAutoRepeat()) return;
    CoverEvent ev;
    ev.kind = kind;
    ev.code = KeyCode(e);
    state_.EmitKey(ev);
}

void CoverWindow::Report(CoverEvent::Kind kind, QPointF local, uint32_t code) {
    if (hiding_) return;
    if (kind == CoverEvent::Kind::Motion || kind == CoverEvent::Kind::ButtonDown || kind == CoverEvent::Kind::ButtonUp)
        lastPointer_ = local;
    const Output& o = state_.outputs[index_];
    const double ratio = devicePixelRatio();
    CoverEvent ev;
    ev.kind = kind;
    ev.output = index_;
    ev.pixel = {std::clamp(static_cast<int>(std::floor(local.x() * ratio)), 0, std::max(o.pixelWidth, 1) - 1),
                std::clamp(static_cast<int>(std::floor(local.y() * ratio)), 0, std::max(o.pixelHeight, 1) - 1)};
    // The layout's units per surface unit: 1 where the layout is logical, the ratio where it is in
    // pixels (GNOME's physical layout mode).
    ev.layoutX = o.x + local.x() * o.width / std::max(width(), 1);
    ev.layoutY = o.y + local.y() * o.height / std::max(height(), 1);
    ev.code = code;
    state_.Emit(ev);
}

}  // namespace

void PortalScreens::State::MakeCovers() {
    Retire(covers);
    if (!coverWindows) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (static_cast<size_t>(screens.size()) != outputs.size()) return;
    for (size_t i = 0; i < outputs.size(); ++i) {
        auto* w = new CoverWindow(*this, i, screens[static_cast<qsizetype>(i)]);
        // The compositor makes the full-screen toplevel and configures it now; it maps with the
        // first picture, so the answer finds nothing left to negotiate.
        w->showFullScreen();
        covers.emplace_back(w);
    }
    coversFresh = true;
}

// ---- PortalScreens -----------------------------------------------------------------------------

PortalScreens::PortalScreens(bool coverWindows) : s_(std::make_unique<State>()) {
    s_->coverWindows = coverWindows;
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
    s_->outputs = ScreensOf(QGuiApplication::screens());
}

PortalScreens::~PortalScreens() {
    s_->onEvent = nullptr;
    // They refer to the state going now. An exchange still running ends on its own; its answer
    // has nobody to go to.
    for (auto& c : s_->covers) delete c.data();
    for (auto& c : s_->retired) delete c.data();
    s_->onKeys = nullptr;
    delete s_->catcher.data();
}

bool PortalScreens::CatchKeys(std::function<void(const CoverEvent&)> onEvent) {
    s_->onKeys = std::move(onEvent);
    if (!s_->catcher) {
        s_->catcher = new KeyCatcher(*s_);
        s_->catcher->show();
    }
    return true;
}

void PortalScreens::ReleaseKeys() { s_->ReleaseCatcher(); }

const std::vector<Output>& PortalScreens::Outputs() const { return s_->outputs; }

void PortalScreens::BeginCapture(std::function<void(const Captured&)> done) {
    const bool coverUp = std::any_of(s_->covers.begin(), s_->covers.end(),
                                     [](const QPointer<CoverWindow>& c) { return c && c->Revealed(); });
    if (!coverUp) s_->outputs = ScreensOf(QGuiApplication::screens());
    const uint64_t request = s_->awaited = ++s_->requests;
    auto exchange = std::make_shared<Exchange>();
    QThread* thread = QThread::create([exchange, outputs = s_->outputs] { *exchange = RunExchange(outputs); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, &s_->context, [this, request, exchange, done = std::move(done)] {
        if (request != s_->awaited) return;  // cancelled, or a later capture replaced it
        s_->awaited = 0;
        if (s_->Take(*exchange)) done({true, {}, {}});
        else {
            s_->Retire(s_->covers);
            done(exchange->result);
        }
    });
    thread->start();
    // The windows exist before the answer arrives; nothing is shown until ShowCover.
    if (!coverUp) s_->MakeCovers();
}

void PortalScreens::CancelCapture() {
    if (s_->awaited == 0) return;
    s_->awaited = 0;
    s_->Retire(s_->covers);
}

Captured PortalScreens::Capture() {
    if (s_->covers.empty()) s_->outputs = ScreensOf(QGuiApplication::screens());
    Exchange exchange;
    const std::vector<Output> outputs = s_->outputs;
    QThread* thread = QThread::create([&exchange, &outputs] { exchange = RunExchange(outputs); });
    thread->start();
    thread->wait();
    delete thread;
    if (!s_->Take(exchange)) return exchange.result;
    return {true, {}, {}};
}

Image PortalScreens::Picture(size_t i) const {
    if (i >= s_->pictures.size()) return {};
    const QImage& p = s_->pictures[i];
    return {p.width(), p.height(), static_cast<int>(p.bytesPerLine()), s_->pixels[i]};
}

bool PortalScreens::ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) {
    if (!s_->coverWindows) {
        problem = CaptureProblem::CoverNotShown;
        return false;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (s_->pictures.empty() || s_->pictures.size() != s_->outputs.size() ||
        static_cast<size_t>(screens.size()) != s_->outputs.size()) {
        HideCover();
        problem = CaptureProblem::LayoutChanged;
        return false;
    }
    const bool made = s_->coversFresh && s_->covers.size() == s_->outputs.size() &&
                      std::all_of(s_->covers.begin(), s_->covers.end(), [](const QPointer<CoverWindow>& c) { return !c.isNull(); });
    if (!made) {
        HideCover();
        s_->MakeCovers();
    }
    s_->onEvent = std::move(onEvent);
    s_->coversFresh = false;
    for (auto& w : s_->covers) w->Reveal();
    // Keyboard to the cover: any of its windows will do, the keys carry no place.
    s_->covers.front()->requestActivate();
    return true;
}

bool PortalScreens::Covered() const {
    if (s_->covers.empty()) return false;
    return std::all_of(s_->covers.begin(), s_->covers.end(), [](const QPointer<CoverWindow>& c) { return c && c->Shows(); });
}

void PortalScreens::Repaint(size_t i, int x, int y, int width, int height) {
    if (i >= s_->covers.size() || !s_->covers[i] || i >= s_->pictures.size()) return;
    CoverWindow* w = s_->covers[i];
    const QImage& p = s_->pictures[i];
    const double sx = double(std::max(w->width(), 1)) / std::max(p.width(), 1);
    const double sy = double(std::max(w->height(), 1)) / std::max(p.height(), 1);
    w->Update(QRectF(x * sx, y * sy, width * sx, height * sy).toAlignedRect());
}

void PortalScreens::HideCover() {
    s_->onEvent = nullptr;
    s_->Retire(s_->covers);
}

}  // namespace lumivex::wayland

#include "PortalScreens.moc"
