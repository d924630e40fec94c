// The rectangle arithmetic the desktops share: right and bottom edges are exclusive, so two
// rectangles that only touch share no pixel.
#include <gtest/gtest.h>

#include <vector>

#include "core/Types.h"

namespace lumivex {
namespace {

// In the first case the intersection takes the larger left and top (60, 40) and the smaller right
// and bottom (100, 80), while the union takes the opposite extremes. An empty rectangle must be
// left out of a union: plain minimums and maximums of {0, 0, 0, 0} and {30, 40, 50, 60} would
// stretch the result to the origin.
TEST(Rect, IntersectionAndUnionOfTwo) {
    struct Case {
        const char* name;
        Rect a, b;
        Rect intersection;  // compared only when they overlap
        bool overlap;
        Rect unite;
    } cases[] = {
        {"overlapping", {0, 0, 100, 80}, {60, 40, 200, 120}, {60, 40, 100, 80}, true, {0, 0, 200, 120}},
        {"one inside the other", {-50, -50, 50, 50}, {-10, 0, 10, 20}, {-10, 0, 10, 20}, true, {-50, -50, 50, 50}},
        {"touching edges share no pixel", {0, 0, 640, 480}, {640, 0, 1440, 600}, {}, false, {0, 0, 1440, 600}},
        {"touching corners", {0, 0, 10, 10}, {10, 10, 20, 20}, {}, false, {0, 0, 20, 20}},
        {"apart, left of the origin", {-1280, 0, -640, 1024}, {0, 0, 1920, 1080}, {}, false, {-1280, 0, 1920, 1080}},
        {"one pixel", {0, 0, 5, 5}, {4, 4, 9, 9}, {4, 4, 5, 5}, true, {0, 0, 9, 9}},
        {"an empty one adds nothing", {0, 0, 0, 0}, {30, 40, 50, 60}, {}, false, {30, 40, 50, 60}},
        {"a reversed one is empty", {50, 60, 30, 40}, {0, 0, 10, 10}, {}, false, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Overlap(c.a, c.b), c.overlap);
        // Each check is repeated with the arguments swapped, since the order must not matter.
        EXPECT_EQ(Overlap(c.b, c.a), c.overlap);
        // Without an overlap only emptiness is required, so the exact edges of an empty
        // intersection are left open.
        EXPECT_EQ(Intersection(c.a, c.b).Empty(), !c.overlap);
        if (c.overlap) {
            EXPECT_EQ(Intersection(c.a, c.b), c.intersection);
            EXPECT_EQ(Intersection(c.b, c.a), c.intersection);
        }
        EXPECT_EQ(Union(c.a, c.b), c.unite);
        EXPECT_EQ(Union(c.b, c.a), c.unite);
    }
}

TEST(Rect, OffsetMovesWithoutResizing) {
    const Rect r{10, 20, 110, 70};
    // Both horizontal edges move by the same amount: 10 and 110 become -630 and -530, still 100
    // apart.
    EXPECT_EQ(r.Offset(-640, 0), (Rect{-630, 20, -530, 70}));
    EXPECT_EQ(r.Offset(5, -25), (Rect{15, -5, 115, 45}));
    EXPECT_EQ(r.Offset(-640, 0).Width(), r.Width());
    EXPECT_EQ(r.Offset(0, 0), r);
}

// A = (0, 0, 640, 480), B = (640, 0, 1440, 600) on its right, C = (-1024, 200, 0, 968) on A's left.
TEST(Rect, NearestRectToAPoint) {
    // The expected answers are indices into this list. The point 630, 500 lies 21 rows below A's
    // last row (479) but only 10 columns left of B, whose rows reach 599, so B is nearer.
    const std::vector<Rect> monitors = {{0, 0, 640, 480}, {640, 0, 1440, 600}, {-1024, 200, 0, 968}};
    struct Case {
        const char* name;
        Point pt;
        std::optional<size_t> nearest;
    } cases[] = {
        {"inside A", {10, 10}, 0},
        {"first pixel of B", {640, 0}, 1},
        {"last pixel of A", {639, 479}, 0},
        {"below A, nearer B's bottom edge", {630, 500}, 1},
        {"below A, far from B", {100, 500}, 0},
        {"above everything, over B", {1000, -300}, 1},
        {"far left below C", {-2000, 2000}, 2},
        {"beyond the right edge", {5000, 300}, 1},
        {"far away, down left", {-100000, 100000}, 2},
    };
    // The last case is about 99000 pixels away on each axis, so a squared distance there no longer
    // fits in 32 bits.
    for (const Case& c : cases) EXPECT_EQ(NearestRect(monitors, c.pt), c.nearest) << c.name;
}

TEST(Rect, NearestRectTakesTheFirstOfEqualsAndNoneOfNothing) {
    const std::vector<Rect> overlapping = {{0, 0, 500, 400}, {300, 0, 1000, 800}};
    // The point lies inside both, so neither is nearer and the order of the list decides.
    EXPECT_EQ(NearestRect(overlapping, {400, 100}), 0u) << "a point on both goes to the earlier";
    // 150 is 51 pixels from A's last column (99) and from B's first (201).
    const std::vector<Rect> apart = {{0, 0, 100, 100}, {201, 0, 300, 100}};
    EXPECT_EQ(NearestRect(apart, {150, 50}), 0u) << "equally far: the earlier";
    // One pixel further right breaks the tie: 52 pixels from the first, 50 from the second.
    EXPECT_EQ(NearestRect(apart, {151, 50}), 1u);
    // With no rectangles there is no valid index, not even 0, hence the empty optional.
    EXPECT_EQ(NearestRect({}, {0, 0}), std::nullopt);
}

}  // namespace
}  // namespace lumivex
