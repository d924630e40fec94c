// Small pieces every Qt window of the Linux desktops shares: the UI font, texts, mouse events in the
// core's terms, the window class, the focus-only button and the modal dialogs' frame.
#pragma once

#include <QDialog>
#include <QFont>
#include <QMouseEvent>
#include <QPushButton>
#include <QString>

#include <string>

#include "core/Events.h"

namespace lumivex::qt {

// The layouts are pixels at 96 dpi: Tahoma at an 11-pixel height, else a sans-serif face of the
// same height; Japanese glyphs come from IPA P Gothic, whose kana are proportional like the
// Windows UI face the layouts were made with.
// pixelHeight: the character height, text::FontHeight scaled to the desktop's DPI.
QFont UiFont(int pixelHeight);

inline QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }
inline QString Ui(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
// A caption as a screen reader gets it: without the mnemonic ("スタート(&S)" reads "スタート").
QString Plain(const char* utf8);

// A mouse event of one of the program's windows in the core's terms (the point in the window's
// coordinates; the button None when it is none of the three), and the buttons it holds.
MouseEvent MouseOf(const QMouseEvent& e, MouseAction action);
ShiftState HeldOf(Qt::MouseButtons buttons);

// Names a top-level window's class where the window system has one (WM_CLASS on X11): the
// desktop sets how; without one this does nothing.
using WindowClassNamer = void (*)(QWidget* window, const char* resClass);
void SetWindowClassNamer(WindowClassNamer namer);
void SetWindowClass(QWidget* window, const char* resClass);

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

}  // namespace lumivex::qt
