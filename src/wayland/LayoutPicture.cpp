/*
 * Maps each output's layout rectangle into picture coordinates once, then streams picture rows
 * through that mapping. Of checks the sizes and builds one part per output, in the outputs' order;
 * Row fills the output rows due from each picture row and advances that part's counter, and Done
 * reads those counters. A cut therefore serves one pass over one picture.
 */
#include "wayland/LayoutPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumivex::wayland {

// Never decreases as r grows, which Row relies on. With height 3 and pixelHeight 2, sy is 1.5:
// output rows 0 and 1 take picture rows 0 and 2, and row 1 is skipped.
int LayoutCut::Part::SourceRow(int r) const {
    if (height == pixelHeight) return y0 + r;
    const double sy = double(height) / pixelHeight;
    return y0 + std::min(static_cast<int>((r + 0.5) * sy), height - 1);
}

std::optional<LayoutCut> LayoutCut::Of(int pictureWidth, int pictureHeight, const std::vector<Output>& outputs,
                                       std::string& error) {
    if (outputs.empty()) {
        error = "no outputs";
        return std::nullopt;
    }
    Rect layout;
    for (const Output& o : outputs) layout = Union(layout, {o.x, o.y, o.x + o.width, o.y + o.height});
    const int layoutWidth = layout.Width(), layoutHeight = layout.Height();
    if (pictureWidth <= 0 || pictureHeight <= 0 || layoutWidth <= 0 || layoutHeight <= 0) {
        error = "empty picture";
        return std::nullopt;
    }
    // For a 1920x1080 layout and a picture 2880 wide, k is 1.5 and heights from 1619 to 1621 pass.
    const double k = double(pictureWidth) / layoutWidth;
    // The height must follow the same factor (a pixel of rounding either way).
    if (std::abs(pictureHeight - layoutHeight * k) > std::max(1.0, k)) {
        error = "picture " + std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight) +
                " does not match the layout " + std::to_string(layoutWidth) + "x" + std::to_string(layoutHeight);
        return std::nullopt;
    }
    LayoutCut cut;
    for (const Output& o : outputs) {
        // Edges are rounded, not widths, so outputs that touch in the layout share the same
        // picture edge, without gap or overlap.
        auto at = [k](int v) { return static_cast<int>(std::lround(v * k)); };
        Part p;
        p.x0 = at(o.x - layout.Left);
        p.y0 = at(o.y - layout.Top);
        p.width = std::min(at(o.x + o.width - layout.Left), pictureWidth) - p.x0;
        p.height = std::min(at(o.y + o.height - layout.Top), pictureHeight) - p.y0;
        p.pixelWidth = o.pixelWidth;
        p.pixelHeight = o.pixelHeight;
        if (p.width <= 0 || p.height <= 0 || p.pixelWidth <= 0 || p.pixelHeight <= 0) {
            error = "the picture does not hold the output " + o.name;
            return std::nullopt;
        }
        // Columns left empty mark a 1:1 width, which Row copies without a lookup; rows are scaled
        // independently of this.
        if (p.width != p.pixelWidth) {
            const double sx = double(p.width) / p.pixelWidth;
            p.columns.resize(static_cast<size_t>(p.pixelWidth));
            for (int x = 0; x < p.pixelWidth; ++x)
                p.columns[static_cast<size_t>(x)] = p.x0 + std::min(static_cast<int>((x + 0.5) * sx), p.width - 1);
        }
        cut.parts_.push_back(std::move(p));
    }
    return cut;
}

void LayoutCut::Row(int y, const uint32_t* row, const std::vector<OutputPixels>& into) {
    for (size_t i = 0; i < parts_.size() && i < into.size(); ++i) {
        // If a needed picture row is skipped, next stays on it, later rows no longer match and
        // Done remains false.
        Part& p = parts_[i];
        // An output row repeats a picture row where the output has more rows than its part.
        for (; p.next < p.pixelHeight && p.SourceRow(p.next) == y; ++p.next) {
            auto* to = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(into[i].pixels) +
                                                   static_cast<size_t>(p.next) * static_cast<size_t>(into[i].stride));
            if (p.columns.empty()) {
                const uint32_t* from = row + p.x0;
                for (int x = 0; x < p.pixelWidth; ++x) to[x] = from[x] | 0xFF000000u;
            } else {
                for (int x = 0; x < p.pixelWidth; ++x) to[x] = row[p.columns[static_cast<size_t>(x)]] | 0xFF000000u;
            }
        }
    }
}

bool LayoutCut::Done() const {
    return std::all_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.next == p.pixelHeight; });
}

}  // namespace lumivex::wayland
