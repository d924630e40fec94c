// TDesktopForm: the frozen desktop under the overlay, and the rubber band drawn into it.
#pragma once

#include "core/Desktop.h"
#include "core/Events.h"

namespace lumivex {

class TDesktopForm {
public:
    // Stores the picture's size, then FormCreate makes the window and its picture.
    TDesktopForm(Desktop& desktop, int width, int height);
    ~TDesktopForm();  // FormDestroy
    TDesktopForm(const TDesktopForm&) = delete;
    TDesktopForm& operator=(const TDesktopForm&) = delete;

    void SetBounds(int left, int top, int width, int height);
    // A virtual screen of another size (monitors came or went): the picture is made anew at it.
    // The band's points stay.
    void Resize(int width, int height);
    const Rect& Bounds() const { return bounds_; }

    // FormShow captures the screen first, then the window appears; a capture that is Pending or
    // Refused leaves it hidden (ShowCaptured shows it once a pending capture is done).
    CaptureResult Show();
    void ShowCaptured();
    void Hide();
    void Invalidate();
    bool Visible() const { return visible_; }

    // Mouse events of the window, in client (= picture) coordinates.
    void PNTBmainMouseDown(MouseButton button, ShiftState shift, int X, int Y);
    void PNTBmainMouseMove(ShiftState shift, int X, int Y);
    void PNTBmainMouseUp(MouseButton button, ShiftState shift, int X, int Y);

    static Rect NormalizeRect(Rect r);

    Rect SnapshotRect;  // (0, 0, picture width, picture height)
    Point DragStart;
    Point DragEnd;
    int SnapshotWidth = 0;
    int SnapshotHeight = 0;

private:
    void FormCreate();
    CaptureResult FormShow();
    void DrawBand(Point from, Point to);

    Desktop& desktop_;
    Rect bounds_;
    bool visible_ = false;
};

extern TDesktopForm* DesktopForm;

}  // namespace lumivex
