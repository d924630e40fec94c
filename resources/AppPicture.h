// The application picture of the version dialog: the bytes of Lumivex48.png, built into the program.
#pragma once

#include <cstdint>
#include <span>

namespace lumivex {

std::span<const uint8_t> AppPicturePng();

}  // namespace lumivex
