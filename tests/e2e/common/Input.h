// Real input through XTest. Each call returns once the server has made the event; what the
// programs do with it shows later on the screen, so the tests wait for that, never for a time.
#pragma once

#include <X11/Xlib.h>

#include <utility>
#include <vector>

namespace lumivex::e2e {

class Input {
public:
    explicit Input(::Display* dpy) : dpy_(dpy) {}
    void MoveTo(int x, int y);
    void ButtonDown(unsigned button = 1);
    void ButtonUp(unsigned button = 1);
    void Click(int x, int y, unsigned button = 1);
    void KeyDown(unsigned long keysym);
    void KeyUp(unsigned long keysym);
    void Key(unsigned long keysym);  // down and up
    // Holds the modifiers (in order), taps the key, releases them in reverse.
    void Chord(const std::vector<unsigned long>& modifiers, unsigned long keysym);
    std::pair<int, int> Pointer();  // root position now

private:
    ::Display* dpy_;
};

}  // namespace lumivex::e2e
