// TCoordForm's window (Qt): borderless, never takes the focus, two coloured panels with one label
// each. On X11 an override-redirect window; on Wayland rendered into the cover's pictures. Runs on
// every mouse move: keep it cheap.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <string>

#include "core/Desktop.h"
#include "core/Layout.h"

namespace lumivex::qt {

class CoordWindow : public QWidget {
public:
    CoordWindow(Desktop& desktop, const layout::CoordMetrics& metrics);

    QWidget* Ppos;
    QLabel* Lpos;
    QWidget* Psize;
    QLabel* Lsize;

    // Sets the position text; returns its width in the font used (the label's new width).
    int SetPosText(const std::string& text);
    void SetSizeText(const std::string& text);
    // Applies the screen rectangle as it is, in one configure request.
    void SetBounds(const Rect& r);
    // Font, lines and labels for another DPI; both texts are measured anew. Returns the width of
    // the position text in the new font.
    int SetMetrics(const layout::CoordMetrics& metrics);

protected:
    // A press on the overlay goes to the core, which decides whether the overlay holds the mouse.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int SetLabel(QLabel* label, const std::string& text);

    Desktop& desktop_;
    layout::CoordMetrics layout_;
    QFont font_;
    QFontMetrics metrics_;
    std::string pos_, size_;
};

}  // namespace lumivex::qt
