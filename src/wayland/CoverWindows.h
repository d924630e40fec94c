// The desktop portal's cover: one frameless full-screen Qt window per output showing its picture,
// and a window of one clear pixel that takes the keyboard until a cover has it. They report the
// pointer and the keys as CoverEvents; they decide nothing about what a press or a key means.
#pragma once

#include <QBackingStore>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>
#include <QWindow>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wayland/Screens.h"

namespace lumivex::wayland {

// What the windows show and whom they tell: the portal screens.
class CoverHost {
public:
    virtual const std::vector<Output>& Outputs() const = 0;
    virtual const std::vector<QImage>& Pictures() const = 0;  // one per output, as shown
    virtual void Emit(const CoverEvent& e) = 0;                // a cover window's input
    virtual void EmitKey(const CoverEvent& e) = 0;             // the key catcher's
    virtual void CoverFocused() = 0;                           // a revealed cover has the keyboard

protected:
    ~CoverHost() = default;
};

// Qt's Wayland platform's key as a cover's key event: its keysym from the keymap and the
// modifiers Qt read with it.
CoverEvent KeyEventOf(CoverEvent::Kind kind, const QKeyEvent* e);
// Qt's button: the kernel's BTN_ code; 0 for none or several.
uint32_t ButtonCode(Qt::MouseButton button);

// One output's cover: its picture 1:1 in device pixels, every pointer and key event reported. The
// window as the compositor configured it is the rule for the pointer: its size in surface units
// times its device pixel ratio is the output's pixels, a surface point times the ratio the pixel.
// It draws into a backing store of its own, only when something changed: Qt's Wayland platform
// exposes a window again at every configure and whenever frame callbacks resume after a late
// frame, and a paint there would send the whole picture again for nothing.
class CoverWindow : public QWindow {
public:
    CoverWindow(CoverHost& host, size_t index, QScreen* screen);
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
    void Report(CoverEvent::Kind kind, QPointF local, uint32_t code, const CoverEvent* key = nullptr);
    void ReportKey(const CoverEvent& key) { Report(key.kind, lastPointer_, key.code, &key); }
    void Key(CoverEvent::Kind kind, QKeyEvent* e) {
        // The compositor sends no repeats; Qt makes its own. Reported as the compositor would.
        if (!e->isAutoRepeat()) ReportKey(KeyEventOf(kind, e));
    }

    CoverHost& host_;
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
    explicit KeyCatcher(CoverHost& host);

protected:
    void exposeEvent(QExposeEvent*) override;
    void keyPressEvent(QKeyEvent* e) override { Key(CoverEvent::Kind::KeyDown, e); }
    void keyReleaseEvent(QKeyEvent* e) override { Key(CoverEvent::Kind::KeyUp, e); }

private:
    void Key(CoverEvent::Kind kind, QKeyEvent* e);

    CoverHost& host_;
    QBackingStore store_;
    bool drawn_ = false;
};

}  // namespace lumivex::wayland
