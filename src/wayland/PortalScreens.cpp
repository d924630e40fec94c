#include "wayland/PortalScreens.h"

#include <QDBusConnection>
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
#include <QPointer>
#include <QRasterWindow>
#include <QRandomGenerator>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <dbus/dbus.h>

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

// A portal that does not answer in this time counts as failed: the user must not be left waiting.
constexpr int kAnswerTimeoutMs = 5000;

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

struct PortalAnswer {
    Captured result;
    QString path;  // the picture's file when ok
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


// The whole exchange, run on a thread of its own: a private connection to the session bus, the
// Response signal subscribed on the request path the portal will use before the call is made (the
// portal may answer before the call returns), then that thread's own event loop until the answer
// or the deadline.
PortalAnswer AskPortal(const QDeadlineTimer& deadline) {
    static std::atomic<int> serial{0};
    const int n = ++serial;
    const QString connectionName = QStringLiteral("lumivex-portal-%1").arg(n);
    PortalAnswer answer;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        if (!bus.isConnected()) {
            answer.result = {false, CaptureProblem::NoPortal, "no session bus: " + Shortened(bus.lastError().message())};
        } else {
            const QString token = QStringLiteral("lumivex%1_%2").arg(n).arg(QRandomGenerator::global()->generate());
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
                                                               QLatin1String(kScreenshotInterface),
                                                               QStringLiteral("Screenshot"));
            call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                             {QStringLiteral("interactive"), false}};
            const QDBusMessage reply = bus.call(call, QDBus::Block, Remaining(deadline));
            QString handle = expected;
            if (reply.type() == QDBusMessage::ErrorMessage) {
                if (IsMissingService(reply.errorName())) {
                    answer.result = {false, CaptureProblem::NoPortal, Shortened(reply.errorName())};
                } else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                           reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
                    answer.result = {false, CaptureProblem::NoPortalAnswer, {}};
                } else {
                    answer.result = {false, CaptureProblem::PortalFailed,
                                     Shortened(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                              : reply.errorMessage())};
                }
            } else {
                // An older portal may answer on a path of its own choosing: follow it.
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
                    answer.result = {false, CaptureProblem::NoPortalAnswer, {}};
                    // Withdraw the request so that no dialog or file appears later.
                    bus.send(QDBusMessage::createMethodCall(QLatin1String(kPortalService), handle,
                                                            QLatin1String(kRequestInterface), QStringLiteral("Close")));
                } else if (receiver.response == 1) {
                    answer.result = {false, CaptureProblem::Cancelled, "response 1"};
                } else if (receiver.response != 0) {
                    answer.result = {false, CaptureProblem::PortalFailed,
                                     "response " + std::to_string(receiver.response)};
                } else {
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
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return answer;
}

// Runs AskPortal on its own thread and waits for it without running this thread's events. A
// thread stuck past the deadline (a bus that stopped answering in mid-exchange) is left to end on
// its own.
PortalAnswer AskPortalBlocking() {
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    auto answer = std::make_shared<PortalAnswer>();
    QThread* thread = QThread::create([answer, deadline] { *answer = AskPortal(deadline); });
    thread->start();
    if (thread->wait(QDeadlineTimer(kAnswerTimeoutMs + 1000))) {
        delete thread;
        return *answer;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    PortalAnswer late;
    late.result = {false, CaptureProblem::NoPortalAnswer, {}};
    return late;
}

// ---- Outputs ---------------------------------------------------------------------------------

std::vector<Output> ScreensOf(const QList<QScreen*>& screens) {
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

std::vector<QImage> SplitLayoutPicture(const QImage& picture, const std::vector<Output>& outputs,
                                       std::string& error) {
    if (outputs.empty()) {
        error = "no outputs";
        return {};
    }
    int left = outputs[0].x, top = outputs[0].y, right = left, bottom = top;
    for (const Output& o : outputs) {
        left = std::min(left, o.x);
        top = std::min(top, o.y);
        right = std::max(right, o.x + o.width);
        bottom = std::max(bottom, o.y + o.height);
    }
    const int layoutWidth = right - left, layoutHeight = bottom - top;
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
    const QImage whole = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<QImage> parts;
    for (const Output& o : outputs) {
        auto at = [k](int v) { return static_cast<int>(std::lround(v * k)); };
        const int x0 = at(o.x - left), y0 = at(o.y - top);
        const int x1 = std::min(at(o.x + o.width - left), whole.width());
        const int y1 = std::min(at(o.y + o.height - top), whole.height());
        if (x1 <= x0 || y1 <= y0 || o.pixelWidth <= 0 || o.pixelHeight <= 0) {
            error = "the picture does not hold the output " + o.name;
            return {};
        }
        parts.push_back(Resampled(whole, QRect(x0, y0, x1 - x0, y1 - y0), o.pixelWidth, o.pixelHeight));
    }
    return parts;
}

// ---- The cover -----------------------------------------------------------------------------------

namespace {

// One output's cover: its picture 1:1 in physical pixels, every pointer and key event reported.
class CoverWindow : public QRasterWindow {
public:
    CoverWindow(PortalScreens::State& state, size_t index, QScreen* screen);
    bool Shows() const;
    void Hide() {
        hiding_ = true;
        hide();
    }

protected:
    void paintEvent(QPaintEvent* e) override;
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
    void Report(CoverEvent::Kind kind, QPointF local, uint32_t code);
    void Key(CoverEvent::Kind kind, QKeyEvent* e) {
        // The compositor sends no repeats; Qt makes its own. Reported as the compositor would.
        if (!e->isAutoRepeat()) Report(kind, lastPointer_, KeyCode(e));
    }

    PortalScreens::State& state_;
    size_t index_;
    bool painted_ = false, hiding_ = false, closed_ = false;
    QPointF lastPointer_;
};

}  // namespace

struct PortalScreens::State {
    std::vector<Output> outputs;
    std::vector<QImage> pictures;   // one per output, Format_RGB32, shown by the covers as they are
    std::vector<uint32_t*> pixels;  // their bits, taken once so that no later access copies them
    std::vector<QPointer<CoverWindow>> covers;
    std::vector<QPointer<CoverWindow>> retired;  // hidden, their deletion still queued
    std::function<void(const CoverEvent&)> onEvent;

    void Emit(const CoverEvent& e) {
        if (onEvent) {
            auto keep = onEvent;  // the handler may hide the cover and drop onEvent
            keep(e);
        }
    }
};

namespace {

CoverWindow::CoverWindow(PortalScreens::State& state, size_t index, QScreen* screen)
    : state_(state), index_(index) {
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setTitle(QStringLiteral("Lumivex cover"));
    setScreen(screen);
    setGeometry(screen->geometry());
}

bool CoverWindow::Shows() const {
    const Output& o = state_.outputs[index_];
    return painted_ && !closed_ && isExposed() && width() == o.width && height() == o.height;
}

void CoverWindow::paintEvent(QPaintEvent* e) {
    if (hiding_) return;
    QPainter p(this);
    const QImage& picture = state_.pictures[index_];
    // Window units to picture pixels; 1:1 in device pixels when the window's scale is the output's.
    const double sx = double(picture.width()) / std::max(width(), 1);
    const double sy = double(picture.height()) / std::max(height(), 1);
    for (const QRect& r : e->region()) {
        const QRectF source(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
        p.drawImage(QRectF(r), picture, source);
    }
    painted_ = true;
}

bool CoverWindow::event(QEvent* e) {
    // The pointer arriving is a move to where it arrived (Qt sends no move with it).
    if (e->type() == QEvent::Enter) Report(CoverEvent::Kind::Motion, static_cast<QEnterEvent*>(e)->position(), 0);
    if (e->type() == QEvent::Close && !hiding_ && !closed_) {
        closed_ = true;
        Report(CoverEvent::Kind::Closed, lastPointer_, 0);
    }
    return QRasterWindow::event(e);
}

void CoverWindow::Report(CoverEvent::Kind kind, QPointF local, uint32_t code) {
    if (hiding_) return;
    if (kind == CoverEvent::Kind::Motion || kind == CoverEvent::Kind::ButtonDown || kind == CoverEvent::Kind::ButtonUp)
        lastPointer_ = local;
    const Output& o = state_.outputs[index_];
    CoverEvent ev;
    ev.kind = kind;
    ev.output = index_;
    ev.pixel = PixelAt(o, local.x(), local.y());
    ev.layoutX = o.x + local.x();
    ev.layoutY = o.y + local.y();
    ev.code = code;
    state_.Emit(ev);
}

}  // namespace

// ---- PortalScreens -----------------------------------------------------------------------------

PortalScreens::PortalScreens() : s_(std::make_unique<State>()) {
    s_->outputs = ScreensOf(QGuiApplication::screens());
}

PortalScreens::~PortalScreens() {
    s_->onEvent = nullptr;
    // They refer to the state going now.
    for (auto& c : s_->covers) delete c.data();
    for (auto& c : s_->retired) delete c.data();
}

const std::vector<Output>& PortalScreens::Outputs() const { return s_->outputs; }

Captured PortalScreens::Capture() {
    if (s_->covers.empty()) s_->outputs = ScreensOf(QGuiApplication::screens());
    const PortalAnswer answer = AskPortalBlocking();
    if (!answer.result.ok) return answer.result;

    QImageReader reader(answer.path);
    QImage picture;
    if (!reader.read(&picture))
        return {false, CaptureProblem::BadPicture,
                reader.errorString().toStdString() + ": " + Shortened(answer.path)};
    std::string error;
    std::vector<QImage> parts = SplitLayoutPicture(picture, s_->outputs, error);
    if (parts.empty()) return {false, CaptureProblem::BadPicture, error};

    std::vector<uint32_t*> pixels;
    for (QImage& part : parts) pixels.push_back(reinterpret_cast<uint32_t*>(part.bits()));
    s_->pictures = std::move(parts);
    s_->pixels = std::move(pixels);
    return {true, {}, {}};
}

Image PortalScreens::Picture(size_t i) const {
    if (i >= s_->pictures.size()) return {};
    const QImage& p = s_->pictures[i];
    return {p.width(), p.height(), static_cast<int>(p.bytesPerLine()), s_->pixels[i]};
}

bool PortalScreens::ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) {
    HideCover();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (s_->pictures.empty() || s_->pictures.size() != s_->outputs.size()) {
        problem = CaptureProblem::LayoutChanged;
        return false;
    }
    if (static_cast<size_t>(screens.size()) != s_->outputs.size()) {
        problem = CaptureProblem::LayoutChanged;
        return false;
    }
    s_->onEvent = std::move(onEvent);
    for (size_t i = 0; i < s_->outputs.size(); ++i) {
        auto* w = new CoverWindow(*s_, i, screens[static_cast<qsizetype>(i)]);
        s_->covers.emplace_back(w);
        w->showFullScreen();
    }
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
    w->update(QRectF(x * sx, y * sy, width * sx, height * sy).toAlignedRect());
}

void PortalScreens::HideCover() {
    s_->onEvent = nullptr;
    for (auto& c : s_->covers) {
        if (!c) continue;
        c->Hide();
        c->deleteLater();  // HideCover may run inside one of its event handlers
        s_->retired.push_back(c);
    }
    s_->covers.clear();
    std::erase_if(s_->retired, [](const QPointer<CoverWindow>& c) { return c.isNull(); });
}

}  // namespace lumivex::wayland

#include "PortalScreens.moc"
