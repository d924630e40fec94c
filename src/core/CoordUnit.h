// TCoordForm: the coordinate overlay. A pure view: it holds what the tracking controller set
// (texts, size, place) and passes it to the desktop's window.
#pragma once

#include <string>

#include "Desktop.h"

namespace lumivex {

class TCoordForm {
public:
    explicit TCoordForm(Desktop& desktop);  // creates the window hidden, at its design size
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

    // Lpos; the label sizes itself to the text, so LposWidth() is the new text's width at once.
    void SetLposCaption(const std::string& text);
    int LposWidth() const { return lposWidth_; }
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
    Rect bounds_;
    std::string lpos_;
    std::string lsize_;
    int lposWidth_ = 0;
    bool visible_ = false;
    bool holding_ = false;
};

extern TCoordForm* CoordForm;

}  // namespace lumivex
