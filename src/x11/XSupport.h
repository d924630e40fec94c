// Small pieces every window of the Linux desktop shares: the UI font, texts, the X connections,
// WM_CLASS, and an X error trap. X11 headers stay out of here (their macros clash with Qt's names).
#pragma once

#include <QFont>
#include <QMouseEvent>
#include <QPushButton>
#include <QDialog>
#include <QString>

#include <memory>
#include <string>

#include "core/Events.h"

typedef struct _XDisplay Display;

namespace lumivex::x11 {

// Owned X resources, each given back once when it goes: a connection of our own (XCloseDisplay),
// and what Xlib hands out to be freed (XFree).
struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;
struct XFreer {
    void operator()(void* data) const;
};
template <class T>
using XPtr = std::unique_ptr<T, XFreer>;

// The layouts are pixels at 96 dpi: Tahoma at an 11-pixel height, else a sans-serif face of the
// same height; Japanese glyphs come from IPA P Gothic, whose kana are proportional like the
// Windows UI face the layouts were made with.
// pixelHeight: the character height, text::FontHeight scaled to the desktop's DPI.
QFont UiFont(int pixelHeight);

inline QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }
inline QString Ui(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
// A caption as it reads on screen: the mnemonic marker removed.
QString Plain(const char* utf8);

// A mouse event of one of the program's windows in the core's terms (the point in the window's
// coordinates; the button None when it is none of the three), and the buttons it holds.
MouseEvent MouseOf(const QMouseEvent& e, MouseAction action);
ShiftState HeldOf(Qt::MouseButtons buttons);

// Qt's own Xlib connection (it shares Qt's request stream, so requests on it follow Qt's).
Display* QtDisplay();

// Sends what Qt has queued for the server. Qt flushes when its own X events arrive; work started
// by RECORD input or a timer must not wait for the next one.
void FlushQt();

// Sets WM_CLASS ("lumivex", resClass) on a top-level widget's X window, creating it if needed.
void SetWindowClass(QWidget* window, const char* resClass);

// Records X errors of one display between construction and Failed(); restores the previous
// handler when it goes. Use on the GUI thread only.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // Waits for every request so far and tells whether any of them failed.
    bool Failed();

private:
    Display* display_;
    // What an enclosing trap had, restored when this one goes.
    Display* outerDisplay_;
    bool outerFailed_;
    void* outerHandler_;
    void* previous_;
};

// A push button that Enter and Return press only while it has the focus; it is never a
// dialog's default button.
class FocusButton : public QPushButton {
public:
    FocusButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The frame both modal dialogs share: title and close box only, fixed client size (design pixels
// scaled to dpi), centred on the owner (kept whole on its screen), its WM_CLASS set before the
// first map, and neither a default nor a cancel button: Esc and Enter do nothing unless a button
// has the focus.
class ModalDialog : public QDialog {
public:
    ModalDialog(QWidget* owner, const char* windowClass, const char* caption, int clientWidth, int clientHeight,
                int dpi);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    const char* windowClass_;
};

}  // namespace lumivex::x11
