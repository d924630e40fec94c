// The PNG decoder, whatever the bytes: a picture of the size it declares, or PngError; nothing
// else escapes, nothing is read out of bounds. Row by row, the size comes once before any row and
// the rows come in order, each once; with a whole inflater (zlib at once here, as libdeflate is
// in the program) the same pixels as line by line, or the same refusal before any row came. Run
// with -malloc_limit_mb so that an allocation a small input cannot justify counts as a crash.
#include <zlib.h>

#include <cstdlib>
#include <span>
#include <vector>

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
    // The whole inflater's path: rows unfiltered where it put them, never read past them.
    std::vector<uint8_t> inflated;
    const lumivex::WholeInflate whole = [&](std::span<const uint8_t> compressed, size_t n) -> uint8_t* {
        inflated.assign(n, 0);
        uLongf got = static_cast<uLongf>(n);
        if (uncompress(inflated.data(), &got, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK || got != n)
            return nullptr;
        return inflated.data();
    };
    std::vector<uint32_t> lineByLine, fromWhole;
    int width = 0;
    auto begin = [&](const lumivex::PngSize& s) { width = s.width; };
    auto keep = [&](std::vector<uint32_t>& into) {
        return [&into, &width](int, const uint32_t* row) { into.insert(into.end(), row, row + width); };
    };
    bool lineFailed = false, wholeFailed = false;
    try {
        lumivex::DecodePngRows(bytes, begin, keep(lineByLine));
    } catch (const lumivex::PngError&) {
        lineFailed = true;
    }
    try {
        lumivex::DecodePngRows(bytes, begin, keep(fromWhole), whole);
    } catch (const lumivex::PngError&) {
        wholeFailed = true;
    }
    // zlib at once may refuse what line by line refuses only later (or the reverse): the pixels
    // of a decode both finish must agree.
    if (!lineFailed && !wholeFailed && lineByLine != fromWhole) std::abort();
    return 0;
}
