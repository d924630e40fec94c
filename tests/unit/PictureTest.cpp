/*
 * Checks the dotted selection outline, which is drawn by inverting pixels so that drawing it again
 * takes it away. InvertDottedOutline is compared pixel by pixel on a small canvas, as a whole
 * picture and in pieces, and OutlineOf is checked for the strips that make up the border.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/Picture.h"

namespace lumivex {
namespace {

// Each pixel starts as 0xAB0000 plus its index, so no two are alike and a changed or misplaced one
// shows. Pixel (3, 1) has index 1 * 12 + 3 = 15.
struct Canvas {
    static constexpr int W = 12, H = 9;
    std::vector<uint32_t> px = std::vector<uint32_t>(W * H);
    Canvas() { std::iota(px.begin(), px.end(), 0xAB0000u); }
    PixelBuffer Buffer() { return {reinterpret_cast<uint8_t*>(px.data()), W, H, W * 4}; }
    bool Inverted(int x, int y) const { return px[y * W + x] != 0xAB0000u + static_cast<uint32_t>(y * W + x); }
};

TEST(DottedOutline, DrawingTwiceRestoresEveryPixel) {
    // Besides plain rectangles these are empty, one pixel wide or high, partly off the 12 by 9
    // canvas, or wholly outside it.
    const Rect rects[] = {
        {2, 2, 9, 7},   {0, 0, 12, 9},  {3, 3, 3, 3},   {3, 3, 4, 4},  {3, 3, 4, 8},  {3, 3, 9, 4},
        {3, 3, 5, 5},   {-4, -4, 6, 5}, {8, 6, 20, 20}, {5, 1, 6, 1},  {-9, -9, -1, -1},
    };
    for (const Rect& r : rects) {
        SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom);
        Canvas c;
        const auto clean = c.px;
        InvertDottedOutline(c.Buffer(), r);
        InvertDottedOutline(c.Buffer(), r);
        EXPECT_EQ(c.px, clean);
    }
}

TEST(DottedOutline, InvertsEveryOtherPixelOfTheInnerBorderOnly) {
    Canvas c;
    const Rect r{2, 1, 9, 7};
    InvertDottedOutline(c.Buffer(), r);
    for (int y = 0; y < Canvas::H; ++y) {
        for (int x = 0; x < Canvas::W; ++x) {
            // Right and Bottom are exclusive: for this rectangle the border's last column is 8 and
            // its last row 6.
            const bool onBorder = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom &&
                                  (x == r.Left || x == r.Right - 1 || y == r.Top || y == r.Bottom - 1);
            // The dots follow the picture's coordinates, not the rectangle's corner: (3, 1) sums
            // to 4 and is inverted, the corner (2, 1) sums to 3 and is not.
            const bool dot = ((x + y) & 1) == 0;
            EXPECT_EQ(c.Inverted(x, y), onBorder && dot) << x << "," << y;
        }
    }
    // An inverted pixel is the colour's inverse, not just some other colour.
    EXPECT_EQ(c.px[1 * Canvas::W + 3], ~(0xAB0000u + 15) & 0xFFFFFFu);
}

// A piece of the picture (the strips a compositor shows above it) gets exactly the pixels the
// whole picture gets there, whatever the piece's origin (odd origins shift the checkerboard).
TEST(DottedOutline, APieceShowsWhatTheWholePictureShowsThere) {
    const Rect band{2, 1, 9, 7};
    const Rect pieces[] = {{0, 0, 12, 9}, {1, 0, 4, 9}, {3, 1, 10, 2}, {2, 3, 11, 8}, {8, 2, 9, 7}, {5, 5, 12, 9}};
    Canvas whole;
    InvertDottedOutline(whole.Buffer(), band);
    for (const Rect& piece : pieces) {
        SCOPED_TRACE(testing::Message() << piece.Left << "," << piece.Top << "," << piece.Right << "," << piece.Bottom);
        const Canvas clean;
        std::vector<uint32_t> part;
        for (int y = piece.Top; y < piece.Bottom; ++y)
            for (int x = piece.Left; x < piece.Right; ++x) part.push_back(clean.px[y * Canvas::W + x]);
        // The origin turns the piece's coordinates into the picture's, while band stays in picture
        // coordinates. In the piece starting at (1, 0), local pixel (2, 1) is picture pixel (3, 1)
        // and must be a dot.
        InvertDottedOutline({reinterpret_cast<uint8_t*>(part.data()), piece.Width(), piece.Height(), piece.Width() * 4},
                            {piece.Left, piece.Top}, band);
        size_t i = 0;
        for (int y = piece.Top; y < piece.Bottom; ++y)
            for (int x = piece.Left; x < piece.Right; ++x, ++i) EXPECT_EQ(part[i], whole.px[y * Canvas::W + x]) << x << "," << y;
    }
}

TEST(DottedOutline, EmptyRectanglesDrawNothing) {
    for (Rect r : {Rect{4, 4, 4, 8}, Rect{4, 4, 9, 4}, Rect{5, 5, 5, 5}}) {
        Canvas c;
        const auto clean = c.px;
        InvertDottedOutline(c.Buffer(), r);
        EXPECT_EQ(c.px, clean);
        EXPECT_EQ(OutlineOf(r).count, 0);
    }
}

// Strips may not overlap, since a pixel inverted twice would look untouched. A 5 by 5 border has
// 25 - 9 = 16 pixels; four full sides would add up to 20 by counting the corners twice.
TEST(DottedOutline, StripsCoverExactlyTheBorder) {
    struct Case {
        Rect r;
        int count;
    } cases[] = {{{0, 0, 5, 5}, 4}, {{0, 0, 5, 1}, 1}, {{0, 0, 5, 2}, 2}, {{0, 0, 1, 5}, 3}, {{0, 0, 2, 3}, 4}};
    for (const Case& c : cases) {
        const OutlineStrips o = OutlineOf(c.r);
        ASSERT_EQ(o.count, c.count);
        int area = 0;
        for (int i = 0; i < o.count; ++i) area += o.strips[i].Width() * o.strips[i].Height();
        const int w = c.r.Width(), h = c.r.Height();
        // With a side of 2 or less there is no inside, so the whole rectangle is border.
        const int border = (w <= 2 || h <= 2) ? w * h : w * h - (w - 2) * (h - 2);
        EXPECT_EQ(area, border);
    }
}

}  // namespace
}  // namespace lumivex
