// What the X server's resources announce: the DPI for fonts and layouts.
#pragma once

#include <string_view>

namespace lumivex::x11 {

// The value of Xft.dpi in the X server's resources (the RESOURCE_MANAGER text, one
// "name:\tvalue" per line), rounded to whole pixels per inch; 96 when it is missing or is not a
// number from 1 to 960 (ten times the design density).
int DpiFromXResources(std::string_view resources);

}  // namespace lumivex::x11
