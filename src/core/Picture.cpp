#include "core/Picture.h"

#include <algorithm>

namespace lumivex {

namespace {

constexpr uint32_t kInvert = 0x00FFFFFF;

void InvertRun(const PixelBuffer& p, int y, int x0, int x1, int xStep) {
    if (y < 0 || y >= p.height) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, p.width);
    uint32_t* row = p.Row(y);
    // First dot at or after x0 on this row: dots sit where x + y is even.
    int x = x0 + ((x0 + y) & 1);
    for (; x < x1; x += xStep) row[x] ^= kInvert;
}

void InvertColumn(const PixelBuffer& p, int x, int y0, int y1) {
    if (x < 0 || x >= p.width) return;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, p.height);
    int y = y0 + ((x + y0) & 1);
    for (; y < y1; y += 2) p.Row(y)[x] ^= kInvert;
}

}  // namespace

OutlineStrips OutlineOf(const Rect& r) {
    OutlineStrips o;
    if (r.Right <= r.Left || r.Bottom <= r.Top) return o;
    o.strips[o.count++] = {r.Left, r.Top, r.Right, r.Top + 1};
    if (r.Bottom - r.Top > 1) o.strips[o.count++] = {r.Left, r.Bottom - 1, r.Right, r.Bottom};
    if (r.Bottom - r.Top > 2) {
        o.strips[o.count++] = {r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1};
        if (r.Right - r.Left > 1) o.strips[o.count++] = {r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1};
    }
    return o;
}

void InvertDottedOutline(const PixelBuffer& picture, const Rect& r) {
    // The strips never overlap, so no pixel is inverted twice within one draw.
    OutlineStrips o = OutlineOf(r);
    for (int i = 0; i < o.count; ++i) {
        const Rect& s = o.strips[i];
        if (s.Bottom - s.Top == 1)
            InvertRun(picture, s.Top, s.Left, s.Right, 2);
        else
            InvertColumn(picture, s.Left, s.Top, s.Bottom);
    }
}

}  // namespace lumivex
