// The overlay's texts as the Linux program draws them (Qt, the program's own UI font with its
// fallbacks), for comparing with what the screen shows: the X11 and the Wayland suites.
#pragma once

#include <string>

#include "Pixels.h"
#include "core/Texts.h"

namespace lumivex::e2e {

// The text's width in the overlay's font at a character height (scaled on a desktop of another DPI).
int TextWidth(const std::string& text, int pixelHeight = text::FontHeight);
// The text drawn by Qt in that font, black on bg; cropped to its ink.
Image RenderTextInk(const std::string& text, Rgb bg, int pixelHeight = text::FontHeight);

}  // namespace lumivex::e2e
