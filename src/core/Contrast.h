// Colour contrast as WCAG measures it, for the focus indicator the desktops draw.
#pragma once

#include <cstdint>

namespace lumivex {

// The contrast ratio of two sRGB colours (0xRRGGBB; higher bits ignored): 1 to 21.
double ContrastRatio(uint32_t a, uint32_t b);

// colour, its channels scaled down alike (the hue kept) just far enough that its contrast with
// background reaches ratio; colour itself when it already does. Black when nothing darker does.
uint32_t DarkenedFor(uint32_t colour, uint32_t background, double ratio);

// WCAG's least contrast of a focus indicator with what is beside it (non-text contrast), and
// what the desktops ask of the highlight the focus frame is drawn from, so that its lighter,
// translucent uses stay clear as well.
inline constexpr double FocusContrast = 3.0;
inline constexpr double HighlightContrast = 4.5;

}  // namespace lumivex
