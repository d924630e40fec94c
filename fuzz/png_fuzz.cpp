// The PNG decoder, whatever the bytes: a picture of the size it declares, or PngError; nothing
// else escapes, nothing is read out of bounds. Run with -malloc_limit_mb so that an allocation a
// small input cannot justify counts as a crash.
#include <cstdlib>
#include <span>

#include "core/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const lumivex::Image image = lumivex::DecodePng(std::span<const uint8_t>(data, size));
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
            std::abort();
    } catch (const lumivex::PngError&) {
    }
    return 0;
}
