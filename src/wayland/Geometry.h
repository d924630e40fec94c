// The arithmetic of a Wayland layout, once: outputs, the pointer's pixel and back, the screen
// points the core sees, and where a cover's layers may sit on a fractional scale. Plain C++ (no
// Wayland), unit-tested with tables in tests/unit/WaylandGeometryTest.cpp.
//
// Units: the compositor places outputs in a layout of logical units. An output at layout (x, y)
// with scale s shows its logical point (x + u, y + v) on its physical pixel (floor(u * s),
// floor(v * s)). The core's screen points are physical: pixel p of output o is the point
// (o.x + p.x, o.y + p.y), and a monitor is (o.x, o.y, o.x + o.pixelWidth, o.y + o.pixelHeight).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Types.h"

namespace lumivex::wayland {

struct Output {
    std::string name;            // the compositor's name ("HEADLESS-1"); may be empty
    int x = 0, y = 0;            // layout position, logical units
    int width = 0, height = 0;   // layout size, logical units
    int pixelWidth = 0, pixelHeight = 0;  // the current mode, physical pixels
    // Device pixels per surface unit of a surface covering the output, where it differs from the
    // layout's (0: the same as Scale()): where the layout is in physical pixels (GNOME's physical
    // layout mode) a scale-2 monitor is as wide in the layout as in pixels, yet a full-screen
    // surface on it is half as many units wide.
    double pixelRatio = 0;
    uint32_t id = 0;             // the same output while the session runs; 0 when unknown
    // The scale as the compositor states it (wp_fractional_scale_v1), 0 where it does not. Where
    // the logical size is not whole (1280 pixels at 1.5: 853 units) it is exact and the ratio not.
    double statedScale = 0;
    // Physical pixels per logical unit (1 if unknown).
    double Scale() const {
        if (statedScale > 0) return statedScale;
        return width > 0 && pixelWidth > 0 ? double(pixelWidth) / width : 1.0;
    }
    // The output's scale factor as its programs see it (the DPI of its monitor is 96 times this):
    // the layout's own where the layout is logical (a fractional scale stays itself, though a
    // surface there gets the next whole factor), else the surface factor (a layout in pixels).
    double Ratio() const {
        const double s = Scale();
        return s != 1.0 || pixelRatio <= 0 ? s : pixelRatio;
    }
};

struct Pixel {
    int x = 0, y = 0;
    bool operator==(const Pixel&) const = default;
};

// A point of the layout, logical units.
struct LayoutPoint {
    double x = 0, y = 0;
};

// ---- Pointer to pixel and back ----------------------------------------------------------------

// The physical pixel of `output` under its logical point (u, v) from its corner, kept inside the
// output (a pointer on the far edge reports the last pixel, never one past it).
Pixel PixelAt(const Output& output, double u, double v);

// The layout point under (u, v) of a full-screen surface on `output` configured `surfaceWidth` x
// `surfaceHeight` units (0: not configured, its units taken for the layout's). They differ where
// the layout is in pixels (GNOME's physical layout mode): a scale-2 output then has twice as many
// layout units as its surface.
LayoutPoint SurfaceToLayout(const Output& output, int surfaceWidth, int surfaceHeight, double u, double v);

// The first output whose layout rectangle holds `p`, and its pixel there; none off every output.
struct OutputPixel {
    size_t output = 0;
    Pixel pixel;
};
std::optional<OutputPixel> OutputPixelOf(const std::vector<Output>& outputs, LayoutPoint p);

// The inverse: the middle of the screen point's physical pixel in the layout, on the first output
// whose pixels hold it, else on the nearest output's nearest pixel. None without outputs.
std::optional<LayoutPoint> LayoutPointOf(const std::vector<Output>& outputs, Point screen);

// ---- Screen points -----------------------------------------------------------------------------

Rect MonitorRect(const Output& o);
Point ScreenPoint(const Output& o, Pixel p);
// The virtual screen: the union of the monitors.
Rect ScreenOf(const std::vector<Output>& outputs);
// The outputs' union in the layout, logical units (what absolute pointer motion spans).
struct LayoutBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};
LayoutBox LayoutBoxOf(const std::vector<Output>& outputs);
// Two descriptions of one output in one place and size.
bool SameOutput(const Output& a, const Output& b);

// ---- A cover surface and its layers -------------------------------------------------------------

// A picture is shown 1:1 by a whole buffer scale where the output's scale is whole, else through a
// viewport (wp_viewporter).
bool NeedsViewport(const Output& o);
// A stated fractional scale (120ths / 120) is taken only where it explains the output's logical
// size: before a surface is on its output KWin states 1.
bool ExplainsLayout(const Output& o, double stated);

// On a fractional scale, how many logical units span a whole number of pixels (2 at 1.5: 3 pixels;
// 4 at 1.25: 5; 213 at mutter's 1.5023 for 2560 pixels in 1704 units: 320): a layer placed and
// sized on that grid shows its pixels unresampled. 1 where no number up to 256 does.
int FractionalStep(double scale);

// How one cover maps its picture (physical pixels) onto its surface.
struct CoverGrid {
    int pictureWidth = 0, pictureHeight = 0;
    int bufferScale = 1;     // whole pixels per surface unit (without a viewport)
    double viewScale = 0;    // > 0: through a viewport, this many pixels per unit
};
// The output pixels a layer showing `area` spans: whole steps of surface units, so that its place
// and size are exact; within the picture.
Rect LayerArea(const CoverGrid& grid, const Rect& area);
// Where a layer spanning the pixels `g` (from LayerArea) sits on the cover, surface units.
struct LayerPlace {
    int x = 0, y = 0, width = 0, height = 0;
};
LayerPlace PlaceLayer(const CoverGrid& grid, const Rect& g);

}  // namespace lumivex::wayland
