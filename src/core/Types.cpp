/*
 * Finds the rectangle nearest a point and formats coordinate pairs.
 */
#include "core/Types.h"

#include <charconv>

namespace lumivex {

std::optional<size_t> NearestRect(std::span<const Rect> rects, Point pt) {
    std::optional<size_t> best;
    int64_t bestDistance = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& b = rects[i];
        if (b.Contains(pt)) return i;
        // Right is exclusive, so the last pixel is Right - 1: with Right 100, X 100 gives dx 1.
        // Widening to 64 bits first keeps the subtraction from overflowing.
        const int64_t dx = pt.X < b.Left ? int64_t{b.Left} - pt.X : pt.X >= b.Right ? int64_t{pt.X} - (b.Right - 1) : 0;
        const int64_t dy = pt.Y < b.Top ? int64_t{b.Top} - pt.Y : pt.Y >= b.Bottom ? int64_t{pt.Y} - (b.Bottom - 1) : 0;
        const int64_t distance = dx * dx + dy * dy;
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::string CoordText(int32_t x, int32_t y) {
    // Runs on every mouse move: no locale, no allocation beyond the result.
    char buf[32];
    // An int32_t takes at most 11 characters (-2147483648), so both numbers and the separator need
    // 24 of the 32 bytes.
    char* p = std::to_chars(buf, buf + 12, x).ptr;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, buf + sizeof buf, y).ptr;
    return std::string(buf, p);
}

}  // namespace lumivex
