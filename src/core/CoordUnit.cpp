/*
 * Keeps the overlay's state beside its window and passes changes on to the desktop. The four edge
 * setters each build a whole rectangle for SetBounds, and the caption setters likewise drop a
 * value that is already set. The desktop returns the position text's width at creation, after a
 * DPI change and after a new caption; FittedWidth builds on the latest one, so the caption or DPI
 * has to be set before the width is taken from it.
 */
#include "core/CoordUnit.h"

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex {

TCoordForm* CoordForm = nullptr;

TCoordForm::TCoordForm(Desktop& desktop, int dpi)
    : desktop_(desktop),
      metrics_(layout::CoordMetricsFor(dpi)),
      bounds_{0, 0, metrics_.DesignWidth, metrics_.TwoLineHeight},
      lpos_(text::CoordDesignPosText),
      lsize_(text::CoordDesignSizeText),
      lposWidth_(0) {
    lposWidth_ = desktop_.CreateCoordWindow(metrics_);
    desktop_.SetCoordGeometry(bounds_);
}

TCoordForm::~TCoordForm() { desktop_.DestroyCoordWindow(); }

void TCoordForm::SetBounds(const Rect& r) {
    // Every mouse move sets width, left and top; only a real change reaches the window system.
    if (r == bounds_) return;
    bounds_ = r;
    desktop_.SetCoordGeometry(bounds_);
}

void TCoordForm::SetLeft(int left) {
    // The right edge moves along to keep the width: from 10..110, SetLeft(30) gives 30..130.
    SetBounds({left, bounds_.Top, left + Width(), bounds_.Bottom});
}
void TCoordForm::SetTop(int top) {
    SetBounds({bounds_.Left, top, bounds_.Right, top + Height()});
}
void TCoordForm::SetWidth(int width) {
    SetBounds({bounds_.Left, bounds_.Top, bounds_.Left + width, bounds_.Bottom});
}
void TCoordForm::SetHeight(int height) {
    SetBounds({bounds_.Left, bounds_.Top, bounds_.Right, bounds_.Top + height});
}

bool TCoordForm::SetDpi(int dpi) {
    const layout::CoordMetrics metrics = layout::CoordMetricsFor(dpi);
    if (metrics.Dpi == metrics_.Dpi) return false;
    metrics_ = metrics;
    // Only the text width is refreshed here; bounds_ keeps the old height until SetLines or
    // SetHeight is called.
    lposWidth_ = desktop_.SetCoordDpi(metrics_);
    return true;
}

void TCoordForm::SetLines(int lines) {
    // Any count other than 2 becomes 1, so LinesHeight has just two cases.
    lines_ = lines == 2 ? 2 : 1;
    SetHeight(LinesHeight());
}

void TCoordForm::SetLposCaption(const std::string& text) {
    if (text == lpos_) return;
    lpos_ = text;
    lposWidth_ = desktop_.SetCoordPosText(lpos_);
}

void TCoordForm::SetLsizeCaption(const std::string& text) {
    if (text == lsize_) return;
    lsize_ = text;
    desktop_.SetCoordSizeText(lsize_);
}

void TCoordForm::Show() {
    visible_ = true;
    desktop_.ShowCoordWindow();
}

void TCoordForm::Hide() {
    // Esc with the button still held: a hidden window must not keep the mouse.
    if (holding_) {
        holding_ = false;
        desktop_.SetCoordMouseHold(false);
    }
    visible_ = false;
    desktop_.HideCoordWindow();
}

void TCoordForm::MouseDown(MouseButton button) {
    if (button != MouseButton::Left || holding_) return;
    holding_ = true;
    desktop_.SetCoordMouseHold(true);
}

void TCoordForm::MouseUp(MouseButton button) {
    // A release that comes after Hide has ended the hold does nothing.
    if (button != MouseButton::Left || !holding_) return;
    holding_ = false;
    desktop_.SetCoordMouseHold(false);
}

}  // namespace lumivex
