#include "XSupport.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include "core/Texts.h"

namespace lumivex::x11 {

QFont UiFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(text::FontHeight);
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

Display* QtDisplay() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

void FlushQt() {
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

}  // namespace lumivex::x11
