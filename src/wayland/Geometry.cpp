/*
 * Converts between surface units, the layout, physical pixels and the core's screen points, and
 * fits cover layers to a pixel grid; it keeps no state. A layout point from SurfaceToLayout can go
 * to OutputPixelOf, which finds the output and calls PixelAt, and ScreenPoint makes that pixel a
 * screen point; LayoutPointOf goes the other way. PlaceLayer expects the rectangle LayerArea has
 * already widened.
 */
#include "wayland/Geometry.h"

#include <algorithm>
#include <cmath>

namespace lumivex::wayland {

Pixel PixelAt(const Output& output, double u, double v) {
    const double s = output.Scale();
    // With a mode of 0 pixels the bound is still 0: std::clamp needs an upper bound not below the
    // lower.
    const int maxX = std::max(output.pixelWidth, 1) - 1;
    const int maxY = std::max(output.pixelHeight, 1) - 1;
    return {std::clamp(static_cast<int>(std::floor(u * s)), 0, maxX),
            std::clamp(static_cast<int>(std::floor(v * s)), 0, maxY)};
}

LayoutPoint SurfaceToLayout(const Output& output, int surfaceWidth, int surfaceHeight, double u, double v) {
    const bool configured = surfaceWidth > 0 && surfaceHeight > 0;
    // A 3840-unit output under a 1920-unit surface gives 2, so u = 100 lands 200 units from the
    // corner.
    const double kx = configured ? double(output.width) / surfaceWidth : 1.0;
    const double ky = configured ? double(output.height) / surfaceHeight : 1.0;
    return {output.x + u * kx, output.y + v * ky};
}

std::optional<OutputPixel> OutputPixelOf(const std::vector<Output>& outputs, LayoutPoint p) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        const double u = p.x - o.x, v = p.y - o.y;
        // Half-open, so a point on a shared edge belongs to the output that begins there.
        if (u >= 0 && v >= 0 && u < o.width && v < o.height) return OutputPixel{i, PixelAt(o, u, v)};
    }
    return std::nullopt;
}

std::optional<LayoutPoint> LayoutPointOf(const std::vector<Output>& outputs, Point screen) {
    std::vector<Rect> monitors;
    monitors.reserve(outputs.size());
    for (const Output& o : outputs) monitors.push_back(MonitorRect(o));
    const std::optional<size_t> nearest = NearestRect(monitors, screen);
    if (!nearest) return std::nullopt;
    const Output& o = outputs[*nearest];
    if (o.pixelWidth <= 0 || o.pixelHeight <= 0) return std::nullopt;
    const int px = std::clamp(screen.X - o.x, 0, o.pixelWidth - 1);
    const int py = std::clamp(screen.Y - o.y, 0, o.pixelHeight - 1);
    const double s = o.Scale();
    // The half pixel keeps the way back exact: at 1.5, pixel 4 becomes 3.0, and PixelAt floors 4.5
    // to 4 again.
    return LayoutPoint{o.x + (px + 0.5) / s, o.y + (py + 0.5) / s};
}

Rect MonitorRect(const Output& o) { return {o.x, o.y, o.x + o.pixelWidth, o.y + o.pixelHeight}; }

Point ScreenPoint(const Output& o, Pixel p) { return {o.x + p.x, o.y + p.y}; }

Rect ScreenOf(const std::vector<Output>& outputs) {
    Rect u;
    for (const Output& o : outputs) u = Union(u, MonitorRect(o));
    return u;
}

LayoutBox LayoutBoxOf(const std::vector<Output>& outputs) {
    LayoutBox b;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        // The first output seeds the box; starting from the zero defaults would stretch it to the
        // origin.
        b.left = i == 0 ? o.x : std::min(b.left, double(o.x));
        b.top = i == 0 ? o.y : std::min(b.top, double(o.y));
        b.right = i == 0 ? o.x + o.width : std::max(b.right, double(o.x + o.width));
        b.bottom = i == 0 ? o.y + o.height : std::max(b.bottom, double(o.y + o.height));
    }
    return b;
}

bool SameOutput(const Output& a, const Output& b) {
    return a.id == b.id && a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight;
}

bool NeedsViewport(const Output& o) {
    const double scale = double(o.pixelWidth) / std::max(o.width, 1);
    return scale != std::floor(scale);
}

bool ExplainsLayout(const Output& o, double stated) {
    // 2560 pixels at a stated 1.25 explain 2048 units; a stated 1 would give 2560 and is refused.
    return stated > 0 && std::lround(o.pixelWidth / stated) == o.width && std::lround(o.pixelHeight / stated) == o.height;
}

int FractionalStep(double scale) {
    // Counting up finds the smallest step; the tolerance absorbs the rounding of scales binary
    // cannot hold, such as 1.1.
    for (int n = 1; n <= 256; ++n)
        if (std::abs(n * scale - std::round(n * scale)) < 1e-6) return n;
    return 1;
}

Rect LayerArea(const CoverGrid& grid, const Rect& area) {
    Rect g;
    if (grid.viewScale > 0) {
        // Whole steps of logical units that span whole pixels, and those pixels.
        const double sc = grid.viewScale;
        const int n = FractionalStep(sc);
        // At 1.5 the step is 2 units: pixels 4 to 10 widen to units 2 to 8, which are pixels 3 to
        // 12.
        auto down = [&](int px) { return static_cast<int>(std::floor(px / sc / n)) * n; };
        auto up = [&](int px) { return static_cast<int>(std::ceil(px / sc / n)) * n; };
        g = {static_cast<int>(std::lround(down(area.Left) * sc)), static_cast<int>(std::lround(down(area.Top) * sc)),
             static_cast<int>(std::lround(up(area.Right) * sc)), static_cast<int>(std::lround(up(area.Bottom) * sc))};
    } else {
        const int k = std::max(grid.bufferScale, 1);
        g = {area.Left / k * k, area.Top / k * k, (area.Right + k - 1) / k * k, (area.Bottom + k - 1) / k * k};
    }
    // Widening can pass the picture's edge, so the last step may be cut short here.
    return Intersection(g, {0, 0, grid.pictureWidth, grid.pictureHeight});
}

LayerPlace PlaceLayer(const CoverGrid& grid, const Rect& g) {
    if (grid.viewScale > 0) {
        const double sc = grid.viewScale;
        // Pixels 3 to 12 at 1.5 sit at unit 2, 6 wide; the minimum of 1 keeps a thin strip from
        // rounding to nothing.
        return {static_cast<int>(std::lround(g.Left / sc)), static_cast<int>(std::lround(g.Top / sc)),
                std::max(1, static_cast<int>(std::lround(g.Width() / sc))),
                std::max(1, static_cast<int>(std::lround(g.Height() / sc)))};
    }
    const int k = std::max(grid.bufferScale, 1);
    return {g.Left / k, g.Top / k, g.Width() / k, g.Height() / k};
}

}  // namespace lumivex::wayland
