// A Qt picture (a screenshot, a rendering) as the tests' image: the Qt-based suites compare and
// measure with the harness's pixel helpers.
#pragma once

#include "Pixels.h"

class QImage;

namespace lumivex::e2e {

// Alpha is dropped: the helpers compare colours.
Image ImageOf(const QImage& picture);

}  // namespace lumivex::e2e
