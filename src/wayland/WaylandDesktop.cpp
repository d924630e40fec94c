#include "wayland/WaylandDesktop.h"

#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "core/Picture.h"
#include "core/Texts.h"
#include "qt/CoordWindow.h"
#include "qt/MainWindow.h"
#include "wayland/Activation.h"
#include "wayland/PortalRequest.h"
#include "wayland/SeatControl.h"
#include "wayland/WaylandScreens.h"

namespace lumivex::wayland {

namespace {

// Buttons as the cover reports them (the kernel's codes).
constexpr uint32_t kBtnLeft = 0x110, kBtnRight = 0x111, kBtnMiddle = 0x112;

// The keysym's key, as the X11 desktop reads its keys (a capital C is the same key).
Key KeyOf(uint32_t keysym) {
    switch (keysym) {
    case XKB_KEY_Escape: return Key::Escape;
    case XKB_KEY_c:
    case XKB_KEY_C: return Key::C;
    case XKB_KEY_Insert: return Key::Insert;
    case XKB_KEY_Left: return Key::Left;
    case XKB_KEY_Right: return Key::Right;
    case XKB_KEY_Up: return Key::Up;
    case XKB_KEY_Down: return Key::Down;
    default: return Key::Other;
    }
}

constexpr uintptr_t kKeyboardHook = 1, kMouseHook = 2;
// What FindTopLevelWindow answers for the running copy's main window: only the hand-over reaches it.
constexpr uintptr_t kRunningCopy = 1;

MouseButton ButtonOf(uint32_t code) {
    switch (code) {
    case kBtnLeft: return MouseButton::Left;
    case kBtnRight: return MouseButton::Right;
    case kBtnMiddle: return MouseButton::Middle;
    default: return MouseButton::NoButton;
    }
}

void SetHeld(ShiftState& s, MouseButton b, bool down) {
    switch (b) {
    case MouseButton::Left: s.Left = down; break;
    case MouseButton::Right: s.Right = down; break;
    case MouseButton::Middle: s.Middle = down; break;
    case MouseButton::NoButton: break;
    }
}

bool AnyHeld(const ShiftState& s) { return s.Left || s.Right || s.Middle; }

bool SameOutputs(const std::vector<Output>& a, const std::vector<Output>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameOutput);
}

}  // namespace

// What the overlay hides of one output's picture (the frozen picture with the band in it), put
// back before the picture is drawn into again.
struct WaylandDesktop::Under {
    Rect at;  // output pixels; empty: nothing hidden
    std::vector<uint32_t> pixels;
};

WaylandDesktop::WaylandDesktop(const char* programName, std::function<ScreensConnection()> connect)
    : QtDesktop(programName), connect_(std::move(connect)) {}

WaylandDesktop::~WaylandDesktop() {
    notifier_.reset();
    if (capture_.screens) capture_.screens->HideCover();
}

bool WaylandDesktop::InitializeApplication(const std::string&) {
    // Qt's Wayland platform ends the process when it finds no compositor: ask first.
    if (wl_display* probe = wl_display_connect(nullptr)) {
        wl_display_disconnect(probe);
    } else {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "lumivex: cannot connect to the Wayland display \"%s\"; Lumivex needs a desktop.\n",
                     name != nullptr ? name : "wayland-0");
        return false;
    }
    dpi_ = 96;  // the main window and the dialogs; the compositor scales them on a scaled output
    // Everything is drawn in software into shared memory: Qt's Wayland platform would otherwise
    // load its EGL integration (and with it Mesa, its driver and LLVM, tens of MB) for nothing.
    // Qt then notes that it found none; that note, and only it, is not passed on.
    qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    static QtMessageHandler next = nullptr;
    next = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const bool bufferNote = context.category != nullptr && std::strcmp(context.category, "qt.qpa.wayland") == 0 &&
                                message.contains(QLatin1String("client buffer integration"));
        if (!bufferNote && next) next(type, context, message);  // Qt's own handler before ours
    });
    StartQt();
    capture_ = connect_ ? connect_() : ScreensConnection{};
    if (capture_.screens) {
        layers_ = capture_.screens->ShowsLayers();
        outputs_ = capture_.screens->Outputs();
        virtual_ = ScreenOf(outputs_);
        if (capture_.fd >= 0 && capture_.dispatch) {
            notifier_ = std::make_unique<QSocketNotifier>(capture_.fd, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                if (!capture_.dispatch(0)) {
                    // The compositor went: so did the cover; tracking must not wait for it.
                    notifier_->setEnabled(false);
                    if (covered_) EndByCover(CaptureProblem::CompositorGone);
                }
                DeliverQueued();
                SyncOutputs(true);
            });
        }
    } else {
        std::fprintf(stderr, "lumivex: %s\n", text::CaptureProblemText(capture_.problem));
    }
    return true;
}

// --- Single instance and other programs' windows: a Wayland client sees none ---------------------

void WaylandDesktop::HandOverToken(const std::string& token) {
    if (main_ && main_->isVisible()) RequestActivation(main_->windowHandle(), token);
}

// The running copy's main window stands for the hand-over to it; nothing else can be found.
WindowHandle WaylandDesktop::FindTopLevelWindow(const char* className, const std::string& title) {
    const bool mainOfRunningCopy = runningElsewhere_ && className != nullptr &&
                                   std::string(className) == text::MainClassName && title == text::MainCaption;
    return mainOfRunningCopy ? WindowHandle(kRunningCopy) : WindowHandle();
}

void WaylandDesktop::SetForegroundWindow(WindowHandle window) {
    if (runningElsewhere_ && window == WindowHandle(kRunningCopy) && !handOverPath_.empty())
        SendActivationToken(handOverPath_, LaunchActivationToken());
}

// --- Errors ----------------------------------------------------------------------------------------

void WaylandDesktop::ShowError(const std::string& message) {
    ShowErrorBox(message, {});
}

// --- Screen ----------------------------------------------------------------------------------------

Rect WaylandDesktop::VirtualScreen() { return virtual_; }

// An output keeps its handle while it exists, whatever comes or goes around it.
MonitorHandle WaylandDesktop::HandleOf(size_t i) const {
    return MonitorHandle(outputs_[i].id != 0 ? uintptr_t(outputs_[i].id) : uintptr_t(i + 1));
}

void WaylandDesktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    for (size_t i = 0; i < outputs_.size(); ++i) {
        const Rect b = MonitorRect(outputs_[i]);
        const int dpi = static_cast<int>(std::lround(96 * outputs_[i].Ratio()));
        if (Overlap(b, clip) && !callback(HandleOf(i), b, dpi)) break;
    }
}

MonitorHandle WaylandDesktop::MonitorFromPoint(Point pt) {
    std::vector<Rect> bounds;
    bounds.reserve(outputs_.size());
    for (const Output& o : outputs_) bounds.push_back(MonitorRect(o));
    const std::optional<size_t> nearest = NearestRect(bounds, pt);
    return nearest ? HandleOf(*nearest) : MonitorHandle();
}

// Only the cover learns where the pointer is: its last report.
Point WaylandDesktop::CursorPos() { return cursor_; }

// --- Main window ----------------------------------------------------------------------------------

Point WaylandDesktop::MainWindowPos() { return mainPos_; }

void WaylandDesktop::SetMainWindowPos(Point pos) { mainPos_ = pos; }

FocusHolder WaylandDesktop::FocusedWindow() {
    // The cover takes the keyboard exclusively; other clients' focus is not ours to see.
    if (covered_) return FocusHolder::Snapshot;
    return QGuiApplication::focusWindow() != nullptr ? FocusHolder::Other : FocusHolder::Nobody;
}

// --- Clipboard and pointer ------------------------------------------------------------------------------

SeatControl* WaylandDesktop::Seat() {
    if (!seatTried_) {
        seatTried_ = true;
        seat_ = SeatControl::Connect(capture_.display);
    }
    return seat_.get();
}

void WaylandDesktop::SetClipboardText(const std::string& text) {
    if (SeatControl* seat = Seat(); seat != nullptr && seat->SetClipboard(text)) return;
    // The cover may have the keyboard on a connection of its own (GNOME): Qt's would be refused.
    if (capture_.screens && capture_.screens->SetClipboard(text)) return;
    QtDesktop::SetClipboardText(text);
}

void WaylandDesktop::MoveCursorTo(Point pt) {
    SeatControl* seat = Seat();
    // Where the pointer was put is where it is, before the cover reports the move: a key repeated
    // meanwhile steps on from there.
    if (seat != nullptr && seat->MovePointer(outputs_, pt)) cursor_ = pt;
}

// --- Input: the cover's, translated ------------------------------------------------------------------

void WaylandDesktop::SetMainVisible(bool visible) {
    if (visible && capture_.screens && !covered_) capture_.screens->ReleaseKeys();
    QtDesktop::SetMainVisible(visible);
}

HookHandle WaylandDesktop::SetHook(HookKind kind) {
    if (kind == HookKind::Keyboard) {
        keyboardHook_ = true;
        // Before the cover is up nothing of ours is on screen to take a key: Esc in the start delay
        // reaches the program through a catcher that shows nothing.
        if (capture_.screens && !covered_) {
            capture_.screens->CatchKeys([this](const CoverEvent& e) { OnCoverEvent(e); });
            capture_.screens->PrepareCapture();
        }
        return HookHandle(kKeyboardHook);
    }
    mouseHook_ = true;
    return HookHandle(kMouseHook);
}

void WaylandDesktop::Unhook(HookHandle hook) {
    if (hook == HookHandle(kKeyboardHook)) {
        keyboardHook_ = false;
        if (capture_.screens) capture_.screens->ReleaseKeys();
    }
    if (hook == HookHandle(kMouseHook)) mouseHook_ = false;
}

void WaylandDesktop::OnCoverEvent(const CoverEvent& e) {
    // Events arrive while the screens wait for the compositor, maybe inside a handler of the core:
    // they are delivered from the loop, in order.
    const bool pointer = e.kind == CoverEvent::Kind::Motion || e.kind == CoverEvent::Kind::ButtonDown ||
                         e.kind == CoverEvent::Kind::ButtonUp;
    const bool onOutput = pointer && e.output < capture_.screens->Outputs().size();
    const Point pt = onOutput ? PointOf(e) : cursor_;
    if (e.kind == CoverEvent::Kind::Motion && onOutput) cursor_ = pt;
    queue_.push_back({e, pt});
    if (!deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(app_.get(), [this] { DeliverQueued(); }, Qt::QueuedConnection);
    }
}

void WaylandDesktop::DeliverQueued() {
    deliveryPosted_ = false;
    delivering_ = true;
    while (!queue_.empty()) {
        const Queued q = queue_.front();
        queue_.pop_front();
        // A run of moves is worth its last one only.
        if (q.e.kind == CoverEvent::Kind::Motion && !queue_.empty() && queue_.front().e.kind == CoverEvent::Kind::Motion)
            continue;
        Translate(q.e, q.pt);
    }
    delivering_ = false;
    Flush();
}

// While a button is held the surface it went down on keeps the pointer, and reports it in its own
// terms even over another output (kept to its edge): the layout position tells where it really is.
// The pixel is then placed as the cover shows that output: where it was when it was captured.
Point WaylandDesktop::PointOf(const CoverEvent& e) const {
    const std::vector<Output>& now = capture_.screens->Outputs();
    const OutputPixel at = OutputPixelOf(now, {e.layoutX, e.layoutY}).value_or(OutputPixel{e.output, e.pixel});
    const Output* shown = ShownOf(at.output);
    return ScreenPoint(shown != nullptr ? *shown : now[at.output], at.pixel);
}

const Output* WaylandDesktop::ShownOf(size_t i) const {
    if (!capture_.screens || i >= capture_.screens->Outputs().size()) return nullptr;
    const Output& o = capture_.screens->Outputs()[i];
    if (o.id == 0) return i < shown_.size() ? &shown_[i] : nullptr;  // a way without ids changes nothing while shown
    for (const Output& s : shown_)
        if (s.id == o.id) return &s;
    return nullptr;
}

// The snapshot's client (0, 0) is where the core placed it: the virtual screen it last read.
Point WaylandDesktop::ClientOrigin() const { return {snapshotBounds_.Left, snapshotBounds_.Top}; }

void WaylandDesktop::Translate(const CoverEvent& e, Point pt) {
    using Kind = CoverEvent::Kind;
    if (e.kind == Kind::Closed) {
        EndByCover(CaptureProblem::CoverClosed);
        return;
    }
    if (e.kind == Kind::KeyDown || e.kind == Kind::KeyUp) {
        if (keyboardHook_) {
            KeyEvent k{KeyOf(e.keysym), e.kind == Kind::KeyDown, e.alt};
            k.ctrl = e.ctrl;
            k.shift = e.shift;
            Deliver(*this, k);
        }
        return;
    }
    const Point origin = ClientOrigin();
    const Point client{pt.X - origin.X, pt.Y - origin.Y};
    if (e.kind == Kind::Motion) {
        if (mouseHook_) Deliver(*this, MouseEvent{MouseAction::Move, pt, MouseButton::NoButton});
        // The snapshot hears moves while a button it took is held (as a window without mouse
        // tracking); the overlay holding the mouse hears none.
        if (covered_ && grab_ == Grab::Snapshot && !coordHold_)
            Deliver(*this, SnapshotMouseEvent{{MouseAction::Move, client, MouseButton::NoButton}, held_});
        return;
    }
    const MouseButton button = ButtonOf(e.code);
    if (button == MouseButton::NoButton) return;
    const bool down = e.kind == Kind::ButtonDown;
    if (mouseHook_) Deliver(*this, MouseEvent{down ? MouseAction::Press : MouseAction::Release, pt, button});
    if (!covered_) return;
    // The first button down decides who has the mouse until the last is up: the overlay when the
    // press lands on it, else the snapshot beneath.
    if (down && !AnyHeld(held_))
        grab_ = overlayShown_ && overlay_.Contains(pt) ? Grab::Overlay : Grab::Snapshot;
    SetHeld(held_, button, down);
    const Grab target = coordHold_ ? Grab::Overlay : grab_;
    const MouseAction action = down ? MouseAction::Press : MouseAction::Release;
    if (target == Grab::Overlay)
        Deliver(*this, OverlayMouseEvent{{action, {pt.X - overlay_.Left, pt.Y - overlay_.Top}, button}});
    else if (target == Grab::Snapshot)
        Deliver(*this, SnapshotMouseEvent{{action, client, button}, held_});
    if (!AnyHeld(held_)) grab_ = Grab::Nobody;
}

// The cover is gone or could not come: tracking ends as with Esc, so the user is never left with a
// program that waits for a key nobody can send it.
void WaylandDesktop::EndByCover(CaptureProblem problem) {
    // The box says it to the user; the log keeps it too, as for a refused capture.
    std::fprintf(stderr, "lumivex: %s\n", text::CaptureProblemText(problem));
    covered_ = false;
    if (capture_.screens) capture_.screens->HideCover();
    Deliver(*this, CoverLostEvent{problem});
}

void WaylandDesktop::SyncOutputs(bool tell) {
    if (!capture_.screens) return;
    const std::vector<Output>& now = capture_.screens->Outputs();
    if (SameOutputs(now, outputs_)) return;
    outputs_ = now;
    virtual_ = ScreenOf(outputs_);
    if (covered_ && layers_) {
        // An output gone leaves the cover; tracking goes on on the others.
        std::erase_if(shown_, [&](const Output& s) {
            return std::none_of(now.begin(), now.end(), [&](const Output& o) { return o.id == s.id; });
        });
        if (shown_.empty()) {
            QMetaObject::invokeMethod(app_.get(), [this] { if (covered_) EndByCover(CaptureProblem::NoOutputs); },
                                      Qt::QueuedConnection);
        } else {
            layersDirty_ = true;  // the others' layers by their new indices
            Flush();
        }
    }
    if (tell) {
        Deliver(*this, ScreensChangedEvent{});
    } else {
        QMetaObject::invokeMethod(app_.get(), [this] { Deliver(*this, ScreensChangedEvent{}); }, Qt::QueuedConnection);
    }
}

// --- Coordinate overlay: rendered into the cover's pictures ----------------------------------------

int WaylandDesktop::CreateCoordWindow(const layout::CoordMetrics& metrics) {
    const int width = QtDesktop::CreateCoordWindow(metrics);
    // Shown to Qt only, never to the compositor: it lays out and paints, and is rendered from.
    coord_->setAttribute(Qt::WA_DontShowOnScreen);
    coord_->show();
    overlay_ = {};
    OverlayChanged();
    return width;
}

int WaylandDesktop::SetCoordDpi(const layout::CoordMetrics& metrics) {
    const int width = QtDesktop::SetCoordDpi(metrics);
    OverlayChanged();
    return width;
}

void WaylandDesktop::DestroyCoordWindow() {
    if (overlayShown_) MarkScreen(overlay_);
    overlayShown_ = false;
    QtDesktop::DestroyCoordWindow();
}

void WaylandDesktop::SetCoordGeometry(const Rect& bounds) {
    if (!coord_) return;
    if (overlayShown_) MarkScreen(overlay_);
    coord_->SetBounds(bounds);
    overlay_ = bounds;
    OverlayChanged();
}

int WaylandDesktop::SetCoordPosText(const std::string& text) {
    const int width = QtDesktop::SetCoordPosText(text);
    OverlayChanged();
    return width;
}

void WaylandDesktop::SetCoordSizeText(const std::string& text) {
    QtDesktop::SetCoordSizeText(text);
    OverlayChanged();
}

void WaylandDesktop::ShowCoordWindow() {
    if (!coord_) return;
    overlayShown_ = true;
    OverlayChanged();
}

void WaylandDesktop::HideCoordWindow() {
    if (overlayShown_) MarkScreen(overlay_);
    overlayShown_ = false;
    layersDirty_ = true;
}

void WaylandDesktop::SetCoordMouseHold(bool hold) { coordHold_ = hold; }

void WaylandDesktop::OverlayChanged() {
    overlayDirty_ = true;
    layersDirty_ = true;
    if (overlayShown_) MarkScreen(overlay_);
}

// --- Snapshot: the cover ----------------------------------------------------------------------------

Point WaylandDesktop::CreateDesktopWindow(int width, int height) {
    snapshotMade_ = true;
    return {width, height};
}

void WaylandDesktop::DestroyDesktopWindow() {
    if (capture_.screens) capture_.screens->CancelCapture();
    HideDesktopWindow();
    snapshotMade_ = false;
    captured_ = false;
    under_.clear();
}

void WaylandDesktop::SetDesktopGeometry(const Rect& bounds) {
    // The cover is every output, as each output's pictures: nothing to place; client points are
    // measured from here.
    snapshotBounds_ = bounds;
}

// Without a cover no input would ever come, so Esc could not end tracking: no start at all.
std::optional<CaptureProblem> WaylandDesktop::CaptureUnavailable() {
    if (capture_.screens) return std::nullopt;
    return capture_.problem;
}

CaptureResult WaylandDesktop::CaptureScreen(const Rect&) {
    captured_ = false;
    under_.clear();
    shown_.clear();
    // A new picture: no band of an earlier run is in it.
    bands_.clear();
    if (!capture_.screens) return {CaptureState::Refused, capture_.problem};
    if (!snapshotMade_) return {CaptureState::Refused, CaptureProblem::Failed};
    if (capture_.screens->CapturesLater()) {
        // The portal may first ask the user: the program goes on meanwhile, nothing covers the
        // screen, and the core shows the snapshot when the answer comes.
        capture_.screens->BeginCapture([this](const Captured& r) {
            const bool ok = TakeCapture(r);
            // The folder a reason names is the one the portal meant.
            const bool folder = r.problem == CaptureProblem::NoPicturesFolder;
            Deliver(*this, CaptureEvent{ok, r.problem, folder ? PicturesFolder() : std::string()});
        });
        return {CaptureState::Pending, CaptureProblem::Failed};
    }
    Captured r;
    capture_.screens->BeginCapture([&r](const Captured& taken) { r = taken; });  // done before it returns
    if (!TakeCapture(r)) return {CaptureState::Refused, r.problem};
    return {};
}

bool WaylandDesktop::TakeCapture(const Captured& r) {
    if (!r.ok) {
        const std::string named = r.problem == CaptureProblem::NoPicturesFolder ? PicturesFolder() : std::string();
        std::fprintf(stderr, "lumivex: %s%s%s\n", text::CaptureProblemText(r.problem, named).c_str(),
                     r.detail.empty() ? "" : " ", r.detail.c_str());
        return false;
    }
    // Outputs that came or went while capturing: the core hears it from the loop.
    SyncOutputs(false);
    const std::vector<Output>& outs = capture_.screens->Outputs();
    for (size_t i = 0; i < outs.size(); ++i)
        if (capture_.screens->Picture(i).pixels != nullptr) shown_.push_back(outs[i]);
    if (layers_) {
        // The pictures are shown as they are; nothing of them is kept here.
        captured_ = true;
        return true;
    }
    // The overlay and the band are drawn into the pictures themselves: nothing is copied.
    under_.assign(outs.size(), {});
    captured_ = true;
    return true;
}

void WaylandDesktop::ShowDesktopWindow() {
    if (covered_ || !capture_.screens) return;
    CaptureProblem problem = CaptureProblem::Failed;
    if (!captured_ || !capture_.screens->ShowCover([this](const CoverEvent& e) { OnCoverEvent(e); }, problem)) {
        // Nothing covers the screen, so no key could reach the program: tracking ends, from the
        // loop (the core is in the middle of showing), and the user is told why.
        QMetaObject::invokeMethod(app_.get(), [this, problem] { EndByCover(problem); }, Qt::QueuedConnection);
        return;
    }
    covered_ = true;
    held_ = {};
    grab_ = Grab::Nobody;
    coordHold_ = false;
    // The pointer's place arrives as the cover's first motion (the compositor's enter): the core
    // reads it right after this returns.
    // A bounded wait: a pointer outside every output never enters.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (capture_.dispatch && queue_.empty() && std::chrono::steady_clock::now() < deadline)
        if (!capture_.dispatch(10)) break;
    // The cover shows the captured pictures as they are: only the overlay is still to be drawn.
    drawnOverlay_ = {};
    layersDirty_ = true;
}

void WaylandDesktop::HideDesktopWindow() {
    // Ended while the picture was still awaited (Esc while the portal answers): its answer shows
    // nothing, and the windows waiting for it go.
    if (capture_.screens && !covered_) capture_.screens->CancelCapture();
    if (!covered_) return;
    covered_ = false;
    if (capture_.screens) capture_.screens->HideCover();
    dirty_.clear();
}

// Outside the overlay the cover always shows the kept pixels (every change to them is marked): the
// whole picture is right again once the overlay's rectangles are.
// With layers the pictures never change and the layers always show what is drawn: nothing to do.
void WaylandDesktop::InvalidateDesktop() {
    if (layers_) return;
    MarkScreen(drawnOverlay_);
    if (overlayShown_) MarkScreen(overlay_);
}

void WaylandDesktop::InvalidateDesktopRect(const Rect& client) {
    if (layers_) return;
    const Point origin = ClientOrigin();
    MarkScreen(client.Offset(origin.X, origin.Y));
}

void WaylandDesktop::DrawFocusRect(const Rect& client) {
    if (!captured_) return;
    const Point origin = ClientOrigin();
    const Rect screen = client.Offset(origin.X, origin.Y);
    if (layers_) {
        // Inverting draws: the same rectangle a second time takes it away again.
        const auto drawn = std::find(bands_.begin(), bands_.end(), screen);
        if (drawn != bands_.end()) bands_.erase(drawn);
        else if (!screen.Empty()) bands_.push_back(screen);
        layersDirty_ = true;
        return;
    }
    // Inverted in the pictures as they are beneath the overlay.
    LiftOverlay();
    for (size_t i = 0; i < shown_.size(); ++i) {
        const Output& o = shown_[i];
        if (!Overlap(screen, MonitorRect(o))) continue;
        const Image live = capture_.screens->Picture(i);
        if (live.pixels == nullptr) continue;
        InvertDottedOutline({reinterpret_cast<uint8_t*>(live.pixels), live.width, live.height, live.stride},
                            screen.Offset(-o.x, -o.y));
    }
    const OutlineStrips strips = OutlineOf(screen);
    for (int i = 0; i < strips.count; ++i) MarkScreen(strips.strips[i]);
}

void WaylandDesktop::MarkScreen(const Rect& screen) {
    if (screen.Empty()) return;
    // Overlapping rectangles become one; a few disjoint ones stay apart (the band's four sides).
    Rect r = screen;
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        if (Overlap(*it, r)) {
            r = Union(r, *it);
            dirty_.erase(it);
            it = dirty_.begin();
        } else {
            ++it;
        }
    }
    dirty_.push_back(r);
}

// After every event the core handled: the changed rectangles of the pictures are made again from
// the kept pixels and the overlay, and shown.
void WaylandDesktop::EventHandled() { Flush(); }

void WaylandDesktop::RenderOverlay() {
    QImage img(overlay_.Width(), overlay_.Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    coord_->render(&img, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    overlayPixels_.resize(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(overlayPixels_.data() + static_cast<size_t>(y) * img.width(), img.constScanLine(y),
                    static_cast<size_t>(img.width()) * 4);
    overlayDirty_ = false;
    ++overlayVersion_;
}

// Each covered output is told what its layers show now, in its own pixels; the way draws it with
// its next frame.
void WaylandDesktop::FlushLayers() {
    if (!layersDirty_) return;
    layersDirty_ = false;
    const bool drawOverlay = overlayShown_ && coord_ && !overlay_.Empty();
    if (drawOverlay && overlayDirty_) RenderOverlay();
    const std::vector<Output>& now = capture_.screens->Outputs();
    for (size_t i = 0; i < now.size(); ++i) {
        const Output* o = ShownOf(i);
        if (o == nullptr) continue;  // came after the capture: not covered
        const Rect monitor = MonitorRect(*o);
        Layers l;
        if (drawOverlay && Overlap(overlay_, monitor)) {
            l.overlay = overlay_.Offset(-o->x, -o->y);
            l.overlayPixels = overlayPixels_.data();
            l.overlayVersion = overlayVersion_;
        }
        for (const Rect& b : bands_)
            if (Overlap(b, monitor)) l.bands.push_back(b.Offset(-o->x, -o->y));
        capture_.screens->SetLayers(i, l);
    }
}

void WaylandDesktop::LiftOverlay() {
    for (size_t i = 0; i < shown_.size() && i < under_.size(); ++i) {
        Under& u = under_[i];
        if (u.at.Empty()) continue;
        const Image live = capture_.screens->Picture(i);
        if (live.pixels != nullptr && u.at.Right <= live.width && u.at.Bottom <= live.height) {
            auto* dst = reinterpret_cast<uint8_t*>(live.pixels);
            for (int y = u.at.Top; y < u.at.Bottom; ++y)
                std::memcpy(dst + static_cast<size_t>(y) * live.stride + static_cast<size_t>(u.at.Left) * 4,
                            u.pixels.data() + static_cast<size_t>(y - u.at.Top) * u.at.Width(),
                            static_cast<size_t>(u.at.Width()) * 4);
        }
        MarkScreen(u.at.Offset(shown_[i].x, shown_[i].y));
        u.at = {};
    }
}

// The overlay's pixels go into each picture it lies on, what they hide kept first.
void WaylandDesktop::PutOverlay() {
    for (size_t i = 0; i < shown_.size() && i < under_.size(); ++i) {
        const Output& o = shown_[i];
        const Image live = capture_.screens->Picture(i);
        if (live.pixels == nullptr) continue;
        const Rect ov = Intersection(overlay_, MonitorRect(o));
        if (ov.Empty()) continue;
        auto* dst = reinterpret_cast<uint8_t*>(live.pixels);
        Under& u = under_[i];
        const Rect p = ov.Offset(-o.x, -o.y);
        const int ow = overlay_.Width();
        u.at = p;
        u.pixels.resize(static_cast<size_t>(p.Width()) * static_cast<size_t>(p.Height()));
        for (int y = p.Top; y < p.Bottom; ++y) {
            uint8_t* row = dst + static_cast<size_t>(y) * live.stride + static_cast<size_t>(p.Left) * 4;
            const size_t bytes = static_cast<size_t>(p.Width()) * 4;
            std::memcpy(u.pixels.data() + static_cast<size_t>(y - p.Top) * p.Width(), row, bytes);
            std::memcpy(row, overlayPixels_.data() + static_cast<size_t>(y + o.y - overlay_.Top) * ow + (ov.Left - overlay_.Left),
                        bytes);
        }
        MarkScreen(ov);
    }
}

// Each output shows its picture again where it changed.
void WaylandDesktop::RepaintChanged() {
    for (size_t i = 0; i < shown_.size(); ++i) {
        const Output& o = shown_[i];
        const Rect monitor = MonitorRect(o);
        for (const Rect& d : dirty_) {
            const Rect p = Intersection(d, monitor).Offset(-o.x, -o.y);
            if (!p.Empty()) capture_.screens->Repaint(i, p.Left, p.Top, p.Width(), p.Height());
        }
    }
}

void WaylandDesktop::Flush() {
    if (layers_) {
        // What the events of one run changed goes out together, in one frame.
        if (covered_ && captured_ && !delivering_) FlushLayers();
        return;
    }
    if (!covered_ || !captured_ || dirty_.empty()) {
        if (!covered_) dirty_.clear();
        return;
    }
    const bool drawOverlay = overlayShown_ && coord_ && !overlay_.Empty();
    if (drawOverlay && overlayDirty_) RenderOverlay();
    LiftOverlay();
    if (drawOverlay) PutOverlay();
    RepaintChanged();
    if (drawOverlay) drawnOverlay_ = overlay_;
    else drawnOverlay_ = {};
    dirty_.clear();
}

}  // namespace lumivex::wayland
