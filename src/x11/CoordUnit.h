// TCoordForm's window on X: a borderless override-redirect window that never takes the focus,
// two coloured panels with one label each. Runs on every mouse move: keep it cheap.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <string>

#include "core/Types.h"

namespace lumivex::x11 {

class CoordWindow : public QWidget {
public:
    CoordWindow();

    QWidget* Ppos;
    QLabel* Lpos;
    QWidget* Psize;
    QLabel* Lsize;

    // Sets the position text; returns its width in the font used (the label's new width).
    int SetPosText(const std::string& text);
    void SetSizeText(const std::string& text);
    // Applies the screen rectangle as it is, in one configure request.
    void SetBounds(const Rect& r);

private:
    int SetLabel(QLabel* label, const std::string& text);

    QFontMetrics metrics_;
};

}  // namespace lumivex::x11
