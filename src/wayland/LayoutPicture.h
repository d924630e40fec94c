// The desktop portal's picture of the whole layout cut into the outputs' pictures, row by row as
// the picture is decoded: no picture of the whole layout is ever held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wayland/Screens.h"

namespace lumivex::wayland {

// Where one output's picture is written: its pixel size, `stride` bytes a row.
struct OutputPixels {
    uint32_t* pixels = nullptr;
    int stride = 0;
};

// The picture spans the layout's bounding box at a uniform factor k = picture width / layout
// width; an output's part is its layout rectangle times k, taken 1:1 where that is the output's
// pixel size, else each output pixel takes the picture pixel under its centre (every colour shown
// was on the screen, never a blend).
class LayoutCut {
public:
    // The cut of a picture of that size, or nullopt and why when it does not fit the layout.
    static std::optional<LayoutCut> Of(int pictureWidth, int pictureHeight, const std::vector<Output>& outputs,
                                       std::string& error);
    // Picture row y (32-bit pixels, the top byte ignored), the rows given in order from 0, into
    // the outputs' pictures (`into[i]` for outputs[i]), written opaque (0xFFRRGGBB).
    void Row(int y, const uint32_t* row, const std::vector<OutputPixels>& into);
    // Every row of every output's picture written.
    bool Done() const;

private:
    struct Part {
        int x0 = 0, y0 = 0, width = 0, height = 0;  // in the picture
        int pixelWidth = 0, pixelHeight = 0;        // the output's
        std::vector<int> columns;                   // picture column of each output column, when scaled
        int next = 0;                               // the output row written next
        int SourceRow(int r) const;
    };
    std::vector<Part> parts_;
};

}  // namespace lumivex::wayland
