#include "core/Contrast.h"

#include <algorithm>
#include <cmath>

namespace lumivex {

namespace {
double Linear(uint32_t channel) {
    const double c = static_cast<double>(channel & 0xFFu) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(uint32_t rgb) {
    return 0.2126 * Linear(rgb >> 16) + 0.7152 * Linear(rgb >> 8) + 0.0722 * Linear(rgb);
}

uint32_t Scaled(uint32_t rgb, int percent) {
    auto channel = [&](int shift) { return ((rgb >> shift & 0xFFu) * static_cast<uint32_t>(percent) / 100u) << shift; };
    return channel(16) | channel(8) | channel(0);
}
}  // namespace

double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t DarkenedFor(uint32_t colour, uint32_t background, double ratio) {
    colour &= 0xFFFFFFu;
    for (int percent = 100; percent > 0; --percent) {
        const uint32_t c = Scaled(colour, percent);
        // Only darker than the background counts: a light colour on a dark background is not
        // made clearer by darkening it.
        if (Luminance(c) <= Luminance(background) && ContrastRatio(c, background) >= ratio) return c;
    }
    return 0;
}

}  // namespace lumivex
