// The help viewer's pages as the Linux program draws them, for finding their text on the screen:
// built into the Linux and the Wayland end-to-end tests, which have a Qt application of their own.
#pragma once

#include <string>

#include "Pixels.h"

class QImage;

namespace lumivex::e2e {

// A Qt rendering as the tests' image, cropped to what differs from its background.
Image InkOf(const QImage& picture, Rgb background);

// An HTML fragment (a heading, a paragraph) as a help page of the viewer draws it at dpi, black on
// white; cropped to its ink.
Image RenderPageInk(const std::string& html, int dpi = 96);

}  // namespace lumivex::e2e
