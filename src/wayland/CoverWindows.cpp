#include "wayland/CoverWindows.h"

#include <QEnterEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "core/Texts.h"

namespace lumivex::wayland {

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

// Qt's Wayland platform reports the xkb keycode (the evdev code + 8) and the keysym its keymap
// gives the key. Without a keymap Qt has no keysym: only Esc is known, by Qt's key or its place.
CoverEvent KeyEventOf(CoverEvent::Kind kind, const QKeyEvent* e) {
    CoverEvent ev;
    ev.kind = kind;
    ev.code = e->nativeScanCode() > 8 ? e->nativeScanCode() - 8 : 0;
    ev.keysym = e->nativeVirtualKey();
    if (ev.keysym == 0 && (e->key() == Qt::Key_Escape || ev.code == 1)) ev.keysym = XKB_KEY_Escape;
    const Qt::KeyboardModifiers m = e->modifiers();
    ev.ctrl = m.testFlag(Qt::ControlModifier);
    ev.shift = m.testFlag(Qt::ShiftModifier);
    ev.alt = m.testFlag(Qt::AltModifier);
    return ev;
}

CoverWindow::CoverWindow(CoverHost& host, size_t index, QScreen* screen)
    : host_(host), index_(index), store_(this) {
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setTitle(QString::fromUtf8(text::CoverCaption));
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
    if (hiding_ || index_ >= host_.Pictures().size()) return;
    store_.resize(size());
    store_.beginPaint(region);
    {
        QPainter p(store_.paintDevice());
        const QImage& picture = host_.Pictures()[index_];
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
    const Output& o = host_.Outputs()[index_];
    const double ratio = devicePixelRatio();
    return painted_ && !closed_ && isExposed() && std::lround(width() * ratio) == o.pixelWidth &&
           std::lround(height() * ratio) == o.pixelHeight;
}

bool CoverWindow::event(QEvent* e) {
    // The cover has the keyboard: the catcher is no longer needed.
    if (e->type() == QEvent::FocusIn && revealed_) host_.CoverFocused();
    // The pointer arriving is a move to where it arrived (Qt sends no move with it).
    if (e->type() == QEvent::Enter) Report(CoverEvent::Kind::Motion, static_cast<QEnterEvent*>(e)->position(), 0);
    if (e->type() == QEvent::Close && !hiding_ && !closed_) {
        closed_ = true;
        Report(CoverEvent::Kind::Closed, lastPointer_, 0);
    }
    return QWindow::event(e);
}

KeyCatcher::KeyCatcher(CoverHost& host) : host_(host), store_(this) {
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setTitle(QString::fromUtf8(text::KeyCatcherCaption));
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
    host_.EmitKey(KeyEventOf(kind, e));
}

void CoverWindow::Report(CoverEvent::Kind kind, QPointF local, uint32_t code, const CoverEvent* key) {
    if (hiding_) return;
    if (kind == CoverEvent::Kind::Motion || kind == CoverEvent::Kind::ButtonDown || kind == CoverEvent::Kind::ButtonUp)
        lastPointer_ = local;
    const Output& o = host_.Outputs()[index_];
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
    if (key) ev.SetKey(key->keysym, key->ctrl, key->shift, key->alt);
    host_.Emit(ev);
}

}  // namespace lumivex::wayland
