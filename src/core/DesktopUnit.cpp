#include "core/DesktopUnit.h"

#include <utility>

#include "core/Picture.h"

namespace lumivex {

TDesktopForm* DesktopForm = nullptr;

TDesktopForm::TDesktopForm(Desktop& desktop, int width, int height)
    : SnapshotWidth(width), SnapshotHeight(height), desktop_(desktop) {
    FormCreate();
}

TDesktopForm::~TDesktopForm() { desktop_.DestroyDesktopWindow(); }

void TDesktopForm::FormCreate() {
    Point size = desktop_.CreateDesktopWindow(SnapshotWidth, SnapshotHeight);
    SnapshotRect = {0, 0, size.X, size.Y};
}

void TDesktopForm::SetBounds(int left, int top, int width, int height) {
    bounds_ = {left, top, left + width, top + height};
    desktop_.SetDesktopGeometry(bounds_);
}

void TDesktopForm::Resize(int width, int height) {
    if (width == SnapshotWidth && height == SnapshotHeight) return;
    desktop_.DestroyDesktopWindow();
    visible_ = false;
    SnapshotWidth = width;
    SnapshotHeight = height;
    FormCreate();
}

CaptureResult TDesktopForm::FormShow() {
    // The area the window is about to cover. Where the desktop checks nothing, a failed capture
    // leaves the old picture and the window is shown all the same, so Esc still ends tracking.
    return desktop_.CaptureScreen(bounds_);
}

CaptureResult TDesktopForm::Show() {
    if (visible_) return {};
    const CaptureResult capture = FormShow();
    if (capture.state == CaptureState::Done) ShowCaptured();
    return capture;
}

void TDesktopForm::ShowCaptured() {
    if (visible_) return;
    visible_ = true;
    desktop_.ShowDesktopWindow();
}

void TDesktopForm::Hide() {
    visible_ = false;
    desktop_.HideDesktopWindow();
}

void TDesktopForm::Invalidate() { desktop_.InvalidateDesktop(); }

Rect TDesktopForm::NormalizeRect(Rect r) {
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    return r;
}

void TDesktopForm::DrawBand(Point from, Point to) {
    Rect r = NormalizeRect({from.X, from.Y, to.X, to.Y});
    desktop_.DrawFocusRect(r);
    // Nothing else repaints the frozen picture while dragging: send the changed outline to the
    // screen now.
    OutlineStrips o = OutlineOf(r);
    for (int i = 0; i < o.count; ++i) desktop_.InvalidateDesktopRect(o.strips[i]);
}

void TDesktopForm::PNTBmainMouseDown(MouseButton button, ShiftState, int X, int Y) {
    if (button != MouseButton::Left) return;
    DragStart = {X, Y};
    DragEnd = DragStart;
    DrawBand(DragStart, DragEnd);
}

void TDesktopForm::PNTBmainMouseMove(ShiftState shift, int X, int Y) {
    if (!shift.Left) return;
    DrawBand(DragStart, DragEnd);
    DrawBand(DragStart, {X, Y});
    DragEnd = {X, Y};
}

void TDesktopForm::PNTBmainMouseUp(MouseButton button, ShiftState, int X, int Y) {
    if (button != MouseButton::Left) return;
    DrawBand(DragStart, {X, Y});
}

}  // namespace lumivex
