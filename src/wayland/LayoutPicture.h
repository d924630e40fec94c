// The desktop portal's picture of the whole layout cut into the outputs' pictures.
#pragma once

#include <QImage>

#include <string>
#include <vector>

#include "wayland/Screens.h"

namespace lumivex::wayland {

// The parts of a picture of the whole layout, one per output in `outputs` order: the picture spans
// the layout's bounding box at a uniform factor k = picture width / layout width; an output's part
// is its layout rectangle times k, scaled to the output's pixel size where that differs. The
// picture is made Format_RGB32 in place; a part that needs no scaling is a view into its pixels
// (valid while the picture lives), the others are images of their own. Empty and why when the
// picture does not fit the layout.
std::vector<QImage> SplitLayoutPicture(QImage& picture, const std::vector<Output>& outputs, std::string& error);

}  // namespace lumivex::wayland
