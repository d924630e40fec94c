// The help viewer's pages as the Linux program draws them, for finding their text on the screen:
// built into the Linux and the Wayland end-to-end tests, which have a Qt application of their own.
#pragma once

#include <string>

#include "Pixels.h"

namespace lumivex::e2e {

// An HTML fragment (a heading, a paragraph) as a help page of the viewer draws it at dpi, black on
// white; cropped to its ink.
Image RenderPageInk(const std::string& html, int dpi = 96);

}  // namespace lumivex::e2e
