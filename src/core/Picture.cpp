/*
 * Draws a dotted outline by XOR straight into a pixel buffer. The rectangle is split into strips
 * one pixel thick, and each strip is clipped to the buffer, then walked two pixels at a time. A
 * draw on the whole picture is the partial draw with origin (0, 0).
 */
#include "core/Picture.h"

#include <algorithm>

namespace lumivex {

namespace {

// Flips the three colour bytes and keeps the top one: 0x00102030 becomes 0x00EFDFCF.
constexpr uint32_t kInvert = 0x00FFFFFF;

// Coordinates are the picture's; the buffer holds it from `o` on. Dots sit where x + y is even.
void InvertRun(const PixelBuffer& p, Point o, int y, int x0, int x1) {
    if (y < o.Y || y >= o.Y + p.height) return;
    x0 = std::max(x0, o.X);
    x1 = std::min(x1, o.X + p.width);
    uint32_t* row = p.Row(y - o.Y);
    // Parity is taken after clipping, in picture coordinates, so a cut edge cannot shift the dots:
    // x0 = 3, y = 4 starts at 4.
    int x = x0 + ((x0 + y) & 1);
    for (; x < x1; x += 2) row[x - o.X] ^= kInvert;
}

void InvertColumn(const PixelBuffer& p, Point o, int x, int y0, int y1) {
    if (x < o.X || x >= o.X + p.width) return;
    y0 = std::max(y0, o.Y);
    y1 = std::min(y1, o.Y + p.height);
    int y = y0 + ((x + y0) & 1);
    for (; y < y1; y += 2) p.Row(y - o.Y)[x - o.X] ^= kInvert;
}

}  // namespace

OutlineStrips OutlineOf(const Rect& r) {
    OutlineStrips o;
    if (r.Right <= r.Left || r.Bottom <= r.Top) return o;
    o.strips[o.count++] = {r.Left, r.Top, r.Right, r.Top + 1};
    if (r.Bottom - r.Top > 1) o.strips[o.count++] = {r.Left, r.Bottom - 1, r.Right, r.Bottom};
    // Sides skip the corner rows: for rows 0 to 3 they cover 1 and 2.
    if (r.Bottom - r.Top > 2) {
        o.strips[o.count++] = {r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1};
        if (r.Right - r.Left > 1) o.strips[o.count++] = {r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1};
    }
    return o;
}

void InvertDottedOutline(const PixelBuffer& picture, const Rect& r) { InvertDottedOutline(picture, {0, 0}, r); }

void InvertDottedOutline(const PixelBuffer& part, Point origin, const Rect& r) {
    // The strips never overlap, so no pixel is inverted twice within one draw.
    OutlineStrips o = OutlineOf(r);
    for (int i = 0; i < o.count; ++i) {
        const Rect& s = o.strips[i];
        // A rectangle three rows high has sides one pixel high, which go through InvertRun with
        // the same parity.
        if (s.Bottom - s.Top == 1)
            InvertRun(part, origin, s.Top, s.Left, s.Right);
        else
            InvertColumn(part, origin, s.Left, s.Top, s.Bottom);
    }
}

}  // namespace lumivex
