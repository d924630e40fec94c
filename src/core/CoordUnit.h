// TCoordForm: the coordinate overlay. A pure view: it holds what the tracking controller set
// (texts, size, place) and passes it to the desktop's window.
#pragma once

#include <string>

#include "core/Desktop.h"
#include "core/Events.h"
#include "core/Layout.h"

namespace lumivex {

class TCoordForm {
public:
    // Creates the window hidden, laid out for the DPI, at its design size.
    TCoordForm(Desktop& desktop, int dpi);
    ~TCoordForm();
    TCoordForm(const TCoordForm&) = delete;
    TCoordForm& operator=(const TCoordForm&) = delete;

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);

    // The DPI the overlay is laid out for.
    int Dpi() const { return metrics_.Dpi; }
    // Lays the overlay out for the DPI: font, lines, labels; the position text is measured anew
    // even when it stays the same. Size and place are the caller's. False if the DPI is the same.
    bool SetDpi(int dpi);
    // One line (the position) or two (with the distance); the height follows at every DPI.
    void SetLines(int lines);
    int Lines() const { return lines_; }
    int LinesHeight() const { return lines_ == 2 ? metrics_.TwoLineHeight : metrics_.LineHeight; }
    // The width that fits the position text at the current DPI.
    int FittedWidth() const { return lposWidth_ + metrics_.WidthMargin; }

    // Lpos; the label sizes itself to the text, so FittedWidth() follows the new text at once.
    void SetLposCaption(const std::string& text);
    const std::string& LposCaption() const { return lpos_; }
    // Lsize: the distance line, seen only while the window is two lines high.
    void SetLsizeCaption(const std::string& text);
    const std::string& LsizeCaption() const { return lsize_; }

    void Show();
    void Hide();  // also lets go of a held mouse
    bool Visible() const { return visible_; }

    // Mouse buttons pressed and released on the overlay. A left press holds the mouse on the
    // overlay until the left release, so the drag that follows never reaches the snapshot: a
    // press on the overlay starts no band and leaves the band as it was.
    void MouseDown(MouseButton button);
    void MouseUp(MouseButton button);
    bool HoldsMouse() const { return holding_; }

private:
    void SetBounds(const Rect& r);

    Desktop& desktop_;
    layout::CoordMetrics metrics_;
    Rect bounds_;
    int lines_ = 2;  // the layout's design height
    std::string lpos_;
    std::string lsize_;
    int lposWidth_ = 0;
    bool visible_ = false;
    bool holding_ = false;
};

extern TCoordForm* CoordForm;

}  // namespace lumivex
