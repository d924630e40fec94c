// The PNG decoder, whatever the bytes: a picture of the size it declares, or PngError; nothing
// else escapes, nothing is read out of bounds. Row by row, the size comes once before any row and
// the rows come in order, each once. Run with -malloc_limit_mb so that an allocation a small input
// cannot justify counts as a crash.
#include <cstdlib>
#include <span>

#include "core/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    try {
        const lumivex::Image image = lumivex::DecodePng(bytes);
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            std::abort();
    } catch (const lumivex::PngError&) {
    }
    lumivex::PngSize declared;
    int next = 0;
    bool begun = false;
    try {
        lumivex::DecodePngRows(
            bytes,
            [&](const lumivex::PngSize& s) {
                if (begun || s.width <= 0 || s.height <= 0) std::abort();
                begun = true;
                declared = s;
            },
            [&](int y, const uint32_t* row) {
                if (!begun || y != next++ || y >= declared.height || row == nullptr) std::abort();
                volatile uint32_t last = row[declared.width - 1];  // the whole row is readable
                (void)last;
            });
        if (next != declared.height) std::abort();
    } catch (const lumivex::PngError&) {
    }
    return 0;
}
