/*
 * Gives the Linux windows one font, one translation of Qt mouse data into the core's types and one
 * set of key rules. FocusButton acts on Enter itself and accepts the key, while ModalDialog
 * swallows Enter and Esc that no child took, before QDialog can turn them into a default click or
 * a reject. The window class namer is a single pointer for the whole process and has to be set
 * before a dialog is first shown for that dialog to be classed.
 */
#include "qt/QtSupport.h"

#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include "core/Captions.h"
#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::qt {

QFont UiFont(int pixelHeight) {
    QFont font;
    // Families are tried in order, also for single glyphs: kana missing from the first faces are
    // taken from a later one.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::SansSerif);
    // Slight hinting (fontconfig's default) asked for by name: Qt 6.8 otherwise drops hinting
    // altogether once any output is scaled, and the same text comes out a pixel taller and blurred.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    // Pixels, not points: the height is already scaled to the DPI, and a point size would be
    // converted by Qt once more.
    font.setPixelSize(pixelHeight);
    return font;
}

QString Plain(const char* utf8) { return Ui(WithoutMnemonic(utf8)); }

MouseEvent MouseOf(const QMouseEvent& e, MouseAction action) {
    MouseEvent m;
    m.action = action;
    // Qt reports fractions of a pixel; toPoint rounds to the nearest, so 12.6 becomes 13.
    const QPoint p = e.position().toPoint();
    m.point = {p.x(), p.y()};
    // The button that caused the event, not those held down: a move has none and takes the default
    // branch. HeldOf covers the held ones.
    switch (e.button()) {
    case Qt::LeftButton: m.button = MouseButton::Left; break;
    case Qt::RightButton: m.button = MouseButton::Right; break;
    case Qt::MiddleButton: m.button = MouseButton::Middle; break;
    default: break;
    }
    return m;
}

ShiftState HeldOf(Qt::MouseButtons buttons) {
    ShiftState s;
    s.Left = buttons.testFlag(Qt::LeftButton);
    s.Right = buttons.testFlag(Qt::RightButton);
    s.Middle = buttons.testFlag(Qt::MiddleButton);
    return s;
}

namespace {
WindowClassNamer windowClassNamer = nullptr;
}  // namespace

void SetWindowClassNamer(WindowClassNamer namer) { windowClassNamer = namer; }

void SetWindowClass(QWidget* window, const char* resClass) {
    if (windowClassNamer != nullptr) windowClassNamer(window, resClass);
}

// --- Buttons -----------------------------------------------------------------------------------

FocusButton::FocusButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Qt makes push buttons inside a dialog auto-default unless told otherwise, and Enter could
    // then press one that lacks the focus.
    setAutoDefault(false);
    setDefault(false);
}

void FocusButton::keyPressEvent(QKeyEvent* e) {
    // Enter on the number pad carries KeypadModifier, so that flag is masked out; with Ctrl, Shift
    // or Alt the key is left to QPushButton.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        e->accept();
        return;
    }
    QPushButton::keyPressEvent(e);
}

namespace {
void CentreOn(QWidget* dialog, QWidget* owner, int clientWidth, int clientHeight) {
    // Without an owner the placing is left to the window system.
    if (owner == nullptr) return;
    const QRect o = owner->frameGeometry();
    Rect area;
    if (const QScreen* s = owner->screen()) {
        const QRect a = s->availableGeometry();
        // Right and bottom are one past the last pixel. QRect::right() would be one less: left 0
        // and width 1920 give 1920 here, but 1919 there.
        area = {a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
    }
    const Point p = layout::CentreOn({o.left(), o.top(), o.left() + o.width(), o.top() + o.height()}, clientWidth,
                                     clientHeight, area);
    dialog->move(p.X, p.Y);
}
}  // namespace

ModalDialog::ModalDialog(QWidget* owner, const char* windowClass, const char* caption, int designWidth,
                         int designHeight, int dpi)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      windowClass_(windowClass) {
    setWindowTitle(Ui(caption));
    setAccessibleName(Ui(caption));
    setModal(true);
    const int clientWidth = layout::Scale(designWidth, dpi), clientHeight = layout::Scale(designHeight, dpi);
    setFixedSize(clientWidth, clientHeight);
    CentreOn(this, owner, clientWidth, clientHeight);
}

void ModalDialog::showEvent(QShowEvent* e) {
    // Made and classed at the first show: the centred place counts as the frame's.
    SetWindowClass(this, windowClass_);
    QDialog::showEvent(e);
}

void ModalDialog::keyPressEvent(QKeyEvent* e) {
    // Tests the key alone, so Enter with a modifier stops here too.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace lumivex::qt
