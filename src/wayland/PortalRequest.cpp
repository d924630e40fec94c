#include "wayland/PortalRequest.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "core/Png.h"
#include "wayland/LayoutPicture.h"
#include "wayland/PictureInflater.h"
#include "wayland/PortalNames.h"

namespace lumivex::wayland {

namespace {

// How long a request waits for the portal's answer. Granted, the portal only takes the picture
// (0.3-1.2 s measured, more when the bus must start it first). Not granted (or unknown), the
// portal may be showing the user a question, which it waits 25 s for: the request outlasts it.
constexpr int kGrantedWaitMs = 15000;
constexpr int kAskingWaitMs = 60000;
// The permission store answers at once, or is started by the bus first.
constexpr int kPermissionLookupMs = 3000;

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
}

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

// The path the portal makes the request's object at, for our connection and token.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

bool Subscribe(QDBusConnection& bus, const QString& path, ResponseReceiver& receiver) {
    return bus.connect(QLatin1String(kPortalService), path, QLatin1String(kRequestInterface), QStringLiteral("Response"),
                       &receiver, SLOT(Response(uint, QVariantMap)));
}

QDBusMessage ScreenshotCall(const QString& token) {
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                       QLatin1String(kScreenshotInterface), QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false}};
    return call;
}

// Why the call itself failed.
Captured CallFailure(const QDBusMessage& reply) {
    if (IsMissingService(reply.errorName())) return {false, CaptureProblem::NoPortal, Shortened(reply.errorName())};
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return {false, CaptureProblem::NoPortalAnswer, "no reply to the call"};
    return {false, CaptureProblem::PortalFailed,
            Shortened(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage())};
}

// An older portal may answer on a path of its own choosing: followed. The request's path.
QString FollowedHandle(QDBusConnection& bus, const QDBusMessage& reply, const QString& expected,
                       ResponseReceiver& receiver) {
    if (reply.arguments().isEmpty()) return expected;
    const QString returned = reply.arguments().first().value<QDBusObjectPath>().path();
    if (returned.isEmpty() || returned == expected) return expected;
    Subscribe(bus, returned, receiver);
    return returned;
}

// This thread's own event loop until the answer or the deadline. Signals that came while the call
// blocked are queued here, so none is missed.
bool WaitForResponse(ResponseReceiver& receiver, const QDeadlineTimer& deadline) {
    QEventLoop loop;
    receiver.loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(Remaining(deadline));
    if (!receiver.answered) loop.exec();
    receiver.loop = nullptr;
    return receiver.answered;
}

// Withdraws a request that got no answer, so that no dialog or file appears later.
void Withdraw(QDBusConnection& bus, const QString& handle) {
    bus.call(QDBusMessage::createMethodCall(QLatin1String(kPortalService), handle, QLatin1String(kRequestInterface),
                                            QStringLiteral("Close")),
             QDBus::Block, kPermissionLookupMs);
}

// What the Response says: the picture's file, or why there is none.
void ReadResponse(const ResponseReceiver& receiver, PortalAnswer& answer) {
    if (receiver.response == 1) {
        // KDE's portal also answers 1 when it cannot save its picture in the pictures folder (where
        // it saves every picture first): the reason names that folder, which is never made here.
        const std::string pictures = PicturesFolder();
        if (!QFileInfo(QString::fromStdString(pictures)).isDir())
            answer.result = {false, CaptureProblem::NoPicturesFolder, "response 1, no folder " + pictures};
        else
            answer.result = {false, CaptureProblem::Cancelled, "response 1"};
        return;
    }
    if (receiver.response != 0) {
        answer.result = {false, CaptureProblem::PortalFailed, "response " + std::to_string(receiver.response)};
        return;
    }
    const QString uri = receiver.results.value(QStringLiteral("uri")).toString();
    const QUrl url(uri, QUrl::StrictMode);
    if (uri.isEmpty()) {
        answer.result = {false, CaptureProblem::BadPicture, "no uri in the answer"};
    } else if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) {
        answer.result = {false, CaptureProblem::BadPicture, "not a local file: " + Shortened(uri)};
    } else {
        answer.result = {true, {}, {}};
        answer.path = url.toLocalFile();
    }
}

// The request, on the exchange's own connection: the Response signal subscribed on the request
// path the portal will use before the call is made (the portal may answer before the call returns),
// then this thread's own event loop until the answer or `waitMs`.
PortalAnswer AskPortal(QDBusConnection& bus, int waitMs, int serial, const std::function<void()>& meanwhile) {
    PortalAnswer answer;
    const QDeadlineTimer deadline(waitMs);
    const QString token = QStringLiteral("lumivex%1_%2").arg(serial).arg(QRandomGenerator::global()->generate());
    const QString expected = RequestPath(bus, token);
    ResponseReceiver receiver;
    Subscribe(bus, expected, receiver);
    // File times come from the kernel's coarse clock: read the same clock, so that a file written
    // for this request is never older than the request.
    clock_gettime(CLOCK_REALTIME_COARSE, &answer.asked);
    const QDBusMessage reply = bus.call(ScreenshotCall(token), QDBus::Block, Remaining(deadline));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        answer.result = CallFailure(reply);
        return answer;
    }
    const QString handle = FollowedHandle(bus, reply, expected, receiver);
    // The portal works now; an answer that comes meanwhile waits in this thread's queue.
    meanwhile();
    if (!WaitForResponse(receiver, deadline)) {
        answer.result = {false, CaptureProblem::NoPortalAnswer, "no answer in " + std::to_string(waitMs) + " ms"};
        Withdraw(bus, handle);
        return answer;
    }
    ReadResponse(receiver, answer);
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

// Asks on a connection of its own. Granted: the portal answers on its own. Otherwise it may ask
// the user first, and as long as its question is up the request must not give up. A failure is
// told apart afterwards by what the permission store holds then. `meanwhile` runs once the
// request is made.
PortalAnswer AskWithPermission(int serial, const std::function<void()>& meanwhile) {
    const QString connectionName = QStringLiteral("lumivex-portal-%1").arg(serial);
    PortalAnswer answer;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            answer.result = {false, CaptureProblem::NoPortal, "no session bus: " + Shortened(bus.lastError().message())};
        } else {
            const Permission before = LookUpPermission(bus);
            answer = AskPortal(bus, before == Permission::Granted ? kGrantedWaitMs : kAskingWaitMs, serial, meanwhile);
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
    return answer;
}

// Each output's picture at its pixel size, mapped now (nullptr where the system gives none).
std::vector<std::unique_ptr<SharedPicture>> MakePictures(const std::vector<Output>& outputs) {
    std::vector<std::unique_ptr<SharedPicture>> pictures;
    for (const Output& o : outputs) {
        pictures.push_back(SharedPicture::Make(o.pixelWidth, o.pixelHeight));
        if (pictures.back()) pictures.back()->Touch();
    }
    return pictures;
}

// A picture that does not fit the layout: not a damaged file.
struct Misfit {
    std::string why;
};

// The picture's rows from Qt's reader, for what the core's decoder does not read (16-bit, grey,
// palette, interlaced, other formats). Empty when Qt reads it; else why not.
std::string QtRows(QByteArray& bytes, const std::function<void(int, int)>& begin,
                   const std::function<void(int, const uint32_t*)>& row) {
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image)) return reader.errorString().toStdString();
    image.convertTo(QImage::Format_ARGB32);
    begin(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) row(y, reinterpret_cast<const uint32_t*>(image.constScanLine(y)));
    return {};
}

// The answer's file read and removed, decoded row by row into the outputs' pictures.
Exchange PictureOf(const PortalAnswer& answer, const std::vector<Output>& outputs,
                   std::vector<std::unique_ptr<SharedPicture>> pictures, PictureInflater& inflater) {
    Exchange ex;
    QByteArray bytes;
    std::string error;
    if (!TakePictureFile(answer.path, answer.asked, bytes, error)) {
        ex.result = {false, CaptureProblem::BadPicture, error};
        return ex;
    }
    std::vector<OutputPixels> into;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (i >= pictures.size() || !pictures[i]) {
            const Output& o = outputs[i];
            ex.result = {false, CaptureProblem::Failed,
                         "no picture of " + std::to_string(o.pixelWidth) + "x" + std::to_string(o.pixelHeight) +
                             " pixels for the output " + o.name};
            return ex;
        }
        into.push_back({pictures[i]->Pixels(), pictures[i]->Stride()});
    }
    std::optional<LayoutCut> cut;
    auto begin = [&](int width, int height) {
        std::string misfit;
        cut = LayoutCut::Of(width, height, outputs, misfit);
        if (!cut) throw Misfit{misfit};
    };
    auto row = [&](int y, const uint32_t* pixels) { cut->Row(y, pixels, into); };
    int rows = 0;
    try {
        try {
            // The portals write 8-bit RGB or RGBA PNG files: the core's decoder, straight into place.
            DecodePngRows(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                   static_cast<size_t>(bytes.size())),
                          [&](const PngSize& size) { begin(size.width, size.height); },
                          [&](int y, const uint32_t* pixels) {
                              ++rows;
                              row(y, pixels);
                          },
                          [&](std::span<const uint8_t> compressed, size_t size) { return inflater.Inflate(compressed, size); });
        } catch (const PngError& e) {
            // Damaged once rows came: refused. Else a picture the core does not read: Qt's reader.
            if (rows > 0) throw;
            const std::string qt = QtRows(bytes, begin, row);
            if (!qt.empty()) {
                ex.result = {false, CaptureProblem::BadPicture, std::string(e.what()) + "; " + qt + ": " + Shortened(answer.path)};
                return ex;
            }
        }
    } catch (const PngError& e) {
        ex.result = {false, CaptureProblem::BadPicture, std::string(e.what()) + ": " + Shortened(answer.path)};
        return ex;
    } catch (const Misfit& m) {
        ex.result = {false, CaptureProblem::BadPicture, m.why};
        return ex;
    }
    if (!cut || !cut->Done()) {
        ex.result = {false, CaptureProblem::BadPicture, "the picture did not fill the outputs"};
        return ex;
    }
    ex.pictures = std::move(pictures);
    ex.result = {true, {}, {}};
    return ex;
}

}  // namespace

Exchange RunExchange(const std::vector<Output>& outputs) {
    static std::atomic<int> serial{0};
    // The outputs' pictures are made and mapped while the portal works, off its critical path.
    std::vector<std::unique_ptr<SharedPicture>> pictures;
    PictureInflater inflater;
    const PortalAnswer answer = AskWithPermission(++serial, [&] {
        pictures = MakePictures(outputs);
        inflater.Prepare(outputs);
    });
    if (!answer.result.ok) {
        Exchange ex;
        ex.result = answer.result;
        return ex;
    }
    return PictureOf(answer, outputs, std::move(pictures), inflater);
}

void RegisterPortalTypes() { qDBusRegisterMetaType<QMap<QString, QStringList>>(); }

std::string PicturesFolder() {
    const QString forced = qEnvironmentVariable("XDG_PICTURES_DIR");
    // Qt reads user-dirs.dirs as KDE's portal does, and falls back to ~/Pictures.
    return (forced.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) : forced).toStdString();
}

}  // namespace lumivex::wayland

#include "PortalRequest.moc"
