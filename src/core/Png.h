// PNG decoding: the version dialog's picture (8-bit RGB) and the desktop portal's screenshots
// (8-bit RGB or RGBA), the latter row by row straight into where they go. Any other or damaged
// input is refused with a PngError, never read past its end.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace lumivex {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB (RGBA: 0xAARRGGBB), row-major, top row first
};

struct PngSize {
    int width = 0;
    int height = 0;
    bool alpha = false;  // RGBA
};

class PngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes a PNG file held in memory one row at a time, top to bottom, holding no more than two
// lines of it: `begin` once every chunk has been checked, before any row; then `row` for each row
// as 0xAARRGGBB pixels (alpha 0xFF for RGB), valid during the call only. Supports colour types 2
// (RGB) and 6 (RGBA) at bit depth 8, not interlaced, all five filter types and any number of
// consecutive IDAT chunks; ancillary chunks are checked (CRC) and skipped. A PngError can come
// after rows were given (data damaged further on): the caller keeps nothing of a failed decode.
//
// `inflateWhole`, where given, inflates the joined image data at once in place of zlib's line by
// line (a faster inflater where the platform has one): it returns `size` bytes in memory of its
// own, which the rows are then read and unfiltered in, or nullptr when the data does not inflate
// to exactly that many bytes with nothing after the stream (refused as damaged, before any row).
using WholeInflate = std::function<uint8_t*(std::span<const uint8_t> compressed, size_t size)>;
void DecodePngRows(std::span<const uint8_t> bytes, const std::function<void(const PngSize&)>& begin,
                   const std::function<void(int y, const uint32_t* row)>& row, const WholeInflate& inflateWhole = {});

// The whole picture at once (DecodePngRows).
Image DecodePng(std::span<const uint8_t> bytes);

}  // namespace lumivex
