// PNG decoding for the version dialog's picture: 8-bit RGB only, which is all the program carries.
// Any other or damaged input is refused with a PngError, never read past its end.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace lumivex {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, row-major, top row first
};

class PngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes a whole PNG file held in memory. Supports colour type 2 at bit depth 8, not interlaced,
// all five filter types and any number of consecutive IDAT chunks; ancillary chunks are checked
// (CRC) and skipped.
Image DecodePng(std::span<const uint8_t> bytes);

}  // namespace lumivex
