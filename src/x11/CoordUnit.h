// TCoordForm's window on X: a borderless override-redirect window that never takes the focus,
// two coloured panels with one label each. Runs on every mouse move: keep it cheap.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <string>

#include "core/Desktop.h"

namespace lumivex::x11 {

class CoordWindow : public QWidget {
public:
    explicit CoordWindow(Desktop& desktop);

    QWidget* Ppos;
    QLabel* Lpos;
    QWidget* Psize;
    QLabel* Lsize;

    // Sets the position text; returns its width in the font used (the label's new width).
    int SetPosText(const std::string& text);
    void SetSizeText(const std::string& text);
    // Applies the screen rectangle as it is, in one configure request.
    void SetBounds(const Rect& r);

protected:
    // A press on the overlay goes to the core, which decides whether the overlay holds the mouse.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int SetLabel(QLabel* label, const std::string& text);

    Desktop& desktop_;
    QFontMetrics metrics_;
};

}  // namespace lumivex::x11
