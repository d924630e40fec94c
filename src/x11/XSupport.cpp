#include "x11/XSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::x11 {

void DisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

void XFreer::operator()(void* data) const { XFree(data); }

QFont UiFont(int pixelHeight) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

QString Plain(const char* utf8) {
    QString s = Ui(utf8);
    // "&&" stands for a literal ampersand; a single one marks the mnemonic.
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'&') {
            if (i + 1 < s.size() && s[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

MouseEvent MouseOf(const QMouseEvent& e, MouseAction action) {
    MouseEvent m;
    m.action = action;
    const QPoint p = e.position().toPoint();
    m.point = {p.x(), p.y()};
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

Display* QtDisplay() {
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

void FlushQt() {
    if (qGuiApp == nullptr) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) xcb_flush(x11->connection());
}

void SetWindowClass(QWidget* window, const char* resClass) {
    Display* dpy = QtDisplay();
    if (dpy == nullptr) return;
    const auto id = static_cast<Window>(window->winId());
    XClassHint hint;
    char name[] = "lumivex";
    std::string cls = resClass;
    hint.res_name = name;
    hint.res_class = cls.data();
    XSetClassHint(dpy, id, &hint);
    XFlush(dpy);
}

// --- Error trap --------------------------------------------------------------------------------

namespace {
Display* trapDisplay = nullptr;
bool trapFailed = false;
XErrorHandler trapPrevious = nullptr;

int TrapHandler(Display* dpy, XErrorEvent* e) {
    if (dpy == trapDisplay) {
        trapFailed = true;
        return 0;
    }
    return trapPrevious != nullptr ? trapPrevious(dpy, e) : 0;
}
}  // namespace

XErrorTrap::XErrorTrap(Display* display)
    : display_(display),
      outerDisplay_(trapDisplay),
      outerFailed_(trapFailed),
      outerHandler_(reinterpret_cast<void*>(trapPrevious)),
      previous_(nullptr) {
    XSync(display_, False);
    previous_ = reinterpret_cast<void*>(XSetErrorHandler(TrapHandler));
    trapDisplay = display_;
    trapFailed = false;
    // Inside another trap the handler found is our own: pass on to what that one replaced.
    if (reinterpret_cast<XErrorHandler>(previous_) != TrapHandler) trapPrevious = reinterpret_cast<XErrorHandler>(previous_);
}

bool XErrorTrap::Failed() {
    XSync(display_, False);
    return trapFailed;
}

XErrorTrap::~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
    trapDisplay = outerDisplay_;
    trapFailed = outerFailed_ || (outerDisplay_ == display_ && trapFailed);
    trapPrevious = reinterpret_cast<XErrorHandler>(outerHandler_);
}

// --- Buttons -----------------------------------------------------------------------------------

FocusButton::FocusButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
    setDefault(false);
}

void FocusButton::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        e->accept();
        return;
    }
    QPushButton::keyPressEvent(e);
}

namespace {
void CentreOn(QWidget* dialog, QWidget* owner, int clientWidth, int clientHeight) {
    if (owner == nullptr) return;
    const QRect o = owner->frameGeometry();
    Rect area;
    if (const QScreen* s = owner->screen()) {
        const QRect a = s->availableGeometry();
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
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace lumivex::x11
