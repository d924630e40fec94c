// The Wayland layout's arithmetic (src/wayland/Geometry.h): the pointer's pixel, its way back for
// the virtual pointer, and where a cover's layers may sit, on whole, fractional and mixed scales
// and left of or above the layout's origin.
#include <gtest/gtest.h>

#include <vector>

#include "wayland/Geometry.h"

namespace lumivex::wayland {
namespace {

Output Make(const char* name, int x, int y, int width, int height, int pixelWidth, int pixelHeight, double stated = 0) {
    Output o;
    o.name = name;
    o.x = x;
    o.y = y;
    o.width = width;
    o.height = height;
    o.pixelWidth = pixelWidth;
    o.pixelHeight = pixelHeight;
    o.statedScale = stated;
    return o;
}

TEST(WaylandGeometry, PixelUnderALogicalPoint) {
    struct Case {
        const char* name;
        Output output;
        double u, v;
        Pixel pixel;
    } cases[] = {
        {"scale 1", Make("A", 0, 0, 1920, 1080, 1920, 1080), 100.5, 7.99, {100, 7}},
        {"scale 2: two pixels a unit", Make("A", 0, 0, 1920, 1080, 3840, 2160), 100.5, 7.75, {201, 15}},
        {"scale 1.5 stated: exact", Make("A", 0, 0, 853, 480, 1280, 720, 1.5), 2.0, 2.0, {3, 3}},
        {"scale 1.5 from the rounded size", Make("A", 0, 0, 853, 480, 1280, 720), 2.0, 2.0, {3, 3}},
        {"the far edge is the last pixel", Make("A", 0, 0, 1920, 1080, 3840, 2160), 1920, 1080, {3839, 2159}},
        {"before the corner is the first pixel", Make("A", 0, 0, 1920, 1080, 1920, 1080), -0.5, -3, {0, 0}},
        {"an output without a mode", Make("A", 0, 0, 0, 0, 0, 0), 5, 5, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PixelAt(c.output, c.u, c.v), c.pixel);
    }
}

TEST(WaylandGeometry, SurfaceUnitsAreLayoutUnitsUnlessTheLayoutIsInPixels) {
    struct Case {
        const char* name;
        Output output;
        int surfaceWidth, surfaceHeight;
        double u, v;
        double x, y;
    } cases[] = {
        {"logical layout", Make("A", -1920, 0, 1920, 1080, 3840, 2160), 1920, 1080, 10.5, 20, -1909.5, 20},
        {"not configured yet: the same units", Make("A", 100, 50, 1920, 1080, 3840, 2160), 0, 0, 10.5, 20, 110.5, 70},
        // GNOME's physical layout mode: a scale-2 output spans its pixels in the layout, its
        // full-screen surface half as many units.
        {"layout in pixels", Make("A", 1920, -1080, 3840, 2160, 3840, 2160), 1920, 1080, 10.5, 20, 1941, -1040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutPoint p = SurfaceToLayout(c.output, c.surfaceWidth, c.surfaceHeight, c.u, c.v);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
}

// The layouts the desktops meet: one output, mixed whole scales, a fractional one left of and
// above the origin, and three side by side.
std::vector<std::vector<Output>> Layouts() {
    return {
        {Make("ONE", 0, 0, 1280, 720, 1280, 720)},
        {Make("LEFT", 0, 0, 1920, 1080, 1920, 1080), Make("HIDPI", 1920, 0, 1280, 720, 2560, 1440)},
        {Make("FRACT", -1280, -200, 1280, 720, 1920, 1080, 1.5), Make("MAIN", 0, 0, 1024, 768, 1024, 768)},
        {Make("A", -1280, 0, 1280, 720, 1920, 1080, 1.5), Make("B", 0, 0, 800, 600, 1600, 1200),
         Make("C", 800, 0, 640, 480, 640, 480)},
    };
}

// A screen point on a monitor goes to the layout and comes back as the same point: the virtual
// pointer puts the pointer where the cover then reports it.
TEST(WaylandGeometry, AScreenPointGoesToTheLayoutAndBack) {
    for (const std::vector<Output>& layout : Layouts()) {
        for (const Output& o : layout) {
            SCOPED_TRACE(o.name);
            const Rect m = MonitorRect(o);
            const Point corners[] = {{m.Left, m.Top},          {m.Right - 1, m.Top},      {m.Left, m.Bottom - 1},
                                     {m.Right - 1, m.Bottom - 1}, {m.Left + 1, m.Top + 2}, {(m.Left + m.Right) / 2, (m.Top + m.Bottom) / 2}};
            for (const Point& screen : corners) {
                SCOPED_TRACE(testing::Message() << screen.X << ", " << screen.Y);
                const std::optional<LayoutPoint> p = LayoutPointOf(layout, screen);
                ASSERT_TRUE(p.has_value());
                const std::optional<OutputPixel> back = OutputPixelOf(layout, *p);
                ASSERT_TRUE(back.has_value());
                EXPECT_EQ(ScreenPoint(layout[back->output], back->pixel), screen);
            }
        }
    }
}

TEST(WaylandGeometry, APointOffEveryMonitorGoesToTheNearestPixel) {
    const std::vector<Output> layout = Layouts()[2];  // FRACT at (-1280, -200), MAIN at (0, 0)
    struct Case {
        const char* name;
        Point screen;
        Point lands;  // the screen point of the pixel it lands on
    } cases[] = {
        {"right of MAIN", {5000, 10}, {1023, 10}},
        {"below both", {-500, 4000}, {-500, 879}},
        {"above FRACT", {-1280, -900}, {-1280, -200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LayoutPoint> p = LayoutPointOf(layout, c.screen);
        ASSERT_TRUE(p.has_value());
        const std::optional<OutputPixel> back = OutputPixelOf(layout, *p);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(ScreenPoint(layout[back->output], back->pixel), c.lands);
    }
    EXPECT_FALSE(LayoutPointOf({}, {0, 0}).has_value());
    EXPECT_FALSE(OutputPixelOf(layout, {-1300, 0}).has_value()) << "a layout point off every output";
}

TEST(WaylandGeometry, ScreenAndLayoutBounds) {
    const std::vector<Output> layout = Layouts()[3];
    EXPECT_EQ(ScreenOf(layout), (Rect{-1280, 0, 1600, 1200}));
    const LayoutBox box = LayoutBoxOf(layout);
    EXPECT_DOUBLE_EQ(box.left, -1280);
    EXPECT_DOUBLE_EQ(box.top, 0);
    EXPECT_DOUBLE_EQ(box.right, 1440);
    EXPECT_DOUBLE_EQ(box.bottom, 720);
    EXPECT_EQ(ScreenOf({}), Rect{});
}

TEST(WaylandGeometry, FractionalScales) {
    struct Case {
        const char* name;
        Output output;
        bool viewport;
        double stated;
        bool explains;
        int step;  // of the stated scale
    } cases[] = {
        {"whole", Make("A", 0, 0, 1920, 1080, 3840, 2160), false, 2.0, true, 1},
        {"1.5", Make("A", 0, 0, 853, 480, 1280, 720), true, 1.5, true, 2},
        {"1.25", Make("A", 0, 0, 1536, 864, 1920, 1080), true, 1.25, true, 4},
        // KWin states 1 before the surface is on its output: not this output's scale.
        {"a stated 1 on a scaled output", Make("A", 0, 0, 1280, 720, 1920, 1080), true, 1.0, false, 1},
        // mutter's 1.5023: 2560 pixels in 1704 units, 213 units span 320 pixels.
        {"mutter's 2560 in 1704", Make("A", 0, 0, 1704, 1065, 2560, 1600), true, 2560.0 / 1704, true, 213},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NeedsViewport(c.output), c.viewport);
        EXPECT_EQ(ExplainsLayout(c.output, c.stated), c.explains);
        EXPECT_EQ(FractionalStep(c.stated), c.step);
    }
}

// A layer covers whole surface units: its place and size are exact and its pixels 1:1.
TEST(WaylandGeometry, LayersSitOnTheCoversGrid) {
    struct Case {
        const char* name;
        CoverGrid grid;
        Rect area;
        Rect pixels;
        LayerPlace place;
    } cases[] = {
        {"scale 1: as asked", {1280, 720, 1, 0}, {10, 11, 50, 31}, {10, 11, 50, 31}, {10, 11, 40, 20}},
        {"scale 2: grown to even pixels", {2560, 1440, 2, 0}, {11, 11, 50, 31}, {10, 10, 50, 32}, {5, 5, 20, 11}},
        {"kept within the picture", {2560, 1440, 2, 0}, {2550, 1430, 2561, 1441}, {2550, 1430, 2560, 1440}, {1275, 715, 5, 5}},
        {"1.5: steps of 2 units, 3 pixels", {1920, 1080, 1, 1.5}, {10, 4, 20, 8}, {9, 3, 21, 9}, {6, 2, 8, 4}},
        {"1.5 at the corner", {1920, 1080, 1, 1.5}, {0, 0, 1, 1}, {0, 0, 3, 3}, {0, 0, 2, 2}},
        {"1.25: steps of 4 units, 5 pixels", {1920, 1080, 1, 1.25}, {6, 6, 7, 7}, {5, 5, 10, 10}, {4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect g = LayerArea(c.grid, c.area);
        EXPECT_EQ(g, c.pixels);
        const LayerPlace p = PlaceLayer(c.grid, g);
        EXPECT_EQ(p.x, c.place.x);
        EXPECT_EQ(p.y, c.place.y);
        EXPECT_EQ(p.width, c.place.width);
        EXPECT_EQ(p.height, c.place.height);
    }
}

}  // namespace
}  // namespace lumivex::wayland
