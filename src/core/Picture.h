// The snapshot's pixels where the core draws on them itself (the Linux desktop, the tests).
#pragma once

#include <array>
#include <cstdint>

#include "core/Types.h"

namespace lumivex {

// 32 bits per pixel, 0x00RRGGBB; stride in bytes.
struct PixelBuffer {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(data + static_cast<intptr_t>(y) * stride); }
};

// The focus rectangle: a one-pixel outline just inside r, every other pixel inverted in a
// checkerboard anchored at the picture's origin. Each pixel is touched at most once, so a second
// identical draw restores the picture; an empty rectangle draws nothing. Clipped to the buffer.
void InvertDottedOutline(const PixelBuffer& picture, const Rect& r);
// The same outline where `part` holds only a piece of the picture, its pixel (0, 0) being the
// picture's `origin`: r is in the picture's coordinates, and every dot lands where it would on the
// whole picture.
void InvertDottedOutline(const PixelBuffer& part, Point origin, const Rect& r);

// The thin rectangles that hold the outline of r (top, bottom, left, right; fewer for a thin r):
// what must reach the screen after a draw.
struct OutlineStrips {
    std::array<Rect, 4> strips;
    int count = 0;
};
OutlineStrips OutlineOf(const Rect& r);

}  // namespace lumivex
