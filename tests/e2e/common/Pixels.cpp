/*
 * Brings the root window and PNG files into one form, row-major 8-bit RGB, and counts, searches
 * and measures pixels in it, so a screen and a reference picture can go through the same
 * comparisons. Image::At checks no bounds: Crop, CountNot and InkBounds need a region inside the
 * image, while FindInk and FirstLinkBounds clip theirs to it. A failed grab gives an empty image
 * and an undecodable file nullopt.
 */
#include "Pixels.h"

#include <X11/Xutil.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/Png.h"

namespace lumivex::e2e {

namespace fs = std::filesystem;

std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

Image Image::Crop(const Geometry& g) const {
    Image out;
    out.width = g.width;
    out.height = g.height;
    out.pixels.resize(static_cast<size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) out.At(x, y) = At(g.x + x, g.y + y);
    return out;
}

// ---- the screen ------------------------------------------------------------------------------

namespace {

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16. An empty mask gives 0;
// without that test the loop would never end.
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales a channel of any width to 0..255. With the mask 0xF800 the shift is 11 and max is 31, so
// a value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const unsigned long v = (pixel & mask) >> Shift(mask);
    const unsigned long max = mask >> Shift(mask);
    return static_cast<uint8_t>(max == 255 ? v : v * 255 / max);
}

}  // namespace

Image GrabRoot(::Display* dpy) {
    return GrabRoot(dpy, {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))});
}

Image GrabRoot(::Display* dpy, const Geometry& region) {
    XSync(dpy, False);
    Image out;
    XImage* xi = XGetImage(dpy, DefaultRootWindow(dpy), region.x, region.y, static_cast<unsigned>(region.width),
                           static_cast<unsigned>(region.height), AllPlanes, ZPixmap);
    // Without an image the result stays 0 by 0 pixels.
    if (!xi) return out;
    out.width = region.width;
    out.height = region.height;
    out.pixels.resize(static_cast<size_t>(region.width) * region.height);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            out.At(x, y) = {Channel(p, xi->red_mask), Channel(p, xi->green_mask), Channel(p, xi->blue_mask)};
        }
    XDestroyImage(xi);
    return out;
}

// ---- PNG files -------------------------------------------------------------------------------

namespace {

// PNG stores its numbers with the highest byte first: 1280 is written as 00 00 05 00.
void Be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, but the checksum covers the type and the data, so these two
// are joined first.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Be32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

bool SavePng(const Image& image, const fs::path& path) {
    std::string raw;
    raw.reserve(static_cast<size_t>(image.width * 3 + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        // Each row starts with its filter type, 0 for unfiltered bytes. That is the + 1 in the
        // reserved size: a row of 3 pixels takes 10 bytes.
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = image.At(x, y);
            raw.push_back(static_cast<char>(c.r));
            raw.push_back(static_cast<char>(c.g));
            raw.push_back(static_cast<char>(c.b));
        }
    }
    // compressBound gives the upper limit for the buffer; compress2 then writes the real length
    // into size, and the resize below cuts off the unused rest.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, static_cast<uint32_t>(image.width));
    Be32(ihdr, static_cast<uint32_t>(image.height));
    // Bit depth 8, colour type 2 (RGB), then default compression and filtering and no interlacing.
    // The explicit length is needed because the string would otherwise end at the first zero byte.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f << out;
    return static_cast<bool>(f);
}

fs::path SaveArtifact(const Image& image, const std::string& name) {
    const fs::path p = ArtifactDir() / (SafeFileName(name) + ".png");
    SavePng(image, p);
    return p;
}

std::optional<Image> LoadPng(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        const lumivex::Image decoded = lumivex::DecodePng(bytes);
        Image out{decoded.width, decoded.height, {}};
        out.pixels.reserve(decoded.pixels.size());
        // From takes the low 24 bits, so the top byte of a decoded pixel has no effect.
        for (uint32_t p : decoded.pixels) out.pixels.push_back(Rgb::From(p));
        return out;
    } catch (const lumivex::PngError&) {
        return std::nullopt;
    }
}

// ---- comparisons -----------------------------------------------------------------------------

namespace {

// Each channel is judged by itself and the limit is included: with tolerance 2, a difference of 2
// in all three is near, a 3 in one is not. The subtraction is done in int, so it cannot wrap.
bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

int CountNot(const Image& image, const Geometry& g, Rgb c, int tolerance) {
    int n = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x)
            if (!Near(image.At(x, y), c, tolerance)) ++n;
    return n;
}

int CountDifferent(const Image& a, const Image& b, int tolerance) {
    // Negative, so it cannot be taken for a count.
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (!Near(a.pixels[i], b.pixels[i], tolerance)) ++n;
    return n;
}

std::optional<Geometry> FindInk(const Image& image, const Geometry& g, const Image& needle, int slack) {
    if (needle.width == 0 || needle.height == 0) return std::nullopt;
    const auto dark = [](Rgb c) { return c.r + c.g + c.b < 3 * 128; };
    // A needle of 40 by 10 pixels with slack 20 may differ in 400 / 20 = 20 places; one of fewer
    // than 20 pixels has to match exactly. The slack must not be 0.
    const int allowed = needle.width * needle.height / slack;
    // The last positions where the needle still fits into both g and the image. If it is too
    // large, these lie before the start, the loops do not run and nothing is found.
    const int right = std::min(g.x + g.width, image.width) - needle.width;
    const int bottom = std::min(g.y + g.height, image.height) - needle.height;
    for (int y = std::max(g.y, 0); y <= bottom; ++y)
        for (int x = std::max(g.x, 0); x <= right; ++x) {
            int differ = 0;
            // Both loops stop as soon as the limit is passed, which keeps the search short at the
            // many places that do not match.
            for (int ny = 0; ny < needle.height && differ <= allowed; ++ny)
                for (int nx = 0; nx < needle.width && differ <= allowed; ++nx)
                    if (dark(image.At(x + nx, y + ny)) != dark(needle.At(nx, ny))) ++differ;
            if (differ <= allowed) return Geometry{x, y, needle.width, needle.height};
        }
    return std::nullopt;
}

Geometry FirstLinkBounds(const Image& image, const Geometry& g) {
    const auto linkColoured = [](Rgb c) { return c.b > 200 && c.r < 80 && c.g < 80; };
    int left = INT_MAX, right = -1, top = -1, bottom = -1;
    for (int y = std::max(g.y, 0); y < std::min(g.y + g.height, image.height); ++y) {
        bool any = false;
        for (int x = std::max(g.x, 0); x < std::min(g.x + g.width, image.width); ++x)
            if (linkColoured(image.At(x, y))) {
                any = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (any && top < 0) top = y;
        if (any) bottom = y;
        // The first row without link colour ends the run, so a link further down is left out.
        // Links side by side on the same rows come out as one rectangle.
        if (!any && top >= 0) break;
    }
    if (top < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

namespace {

// The smallest rectangle within g holding every pixel `in` takes; empty when none.
template <class In>
Geometry BoundsWhere(const Image& image, const Geometry& g, In in) {
    // The start values lie outside any image, so the first hit sets all four, and x1 still at -1
    // means no hit. The edges are inclusive: hits from x 3 to 5 give a width of 3.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x)
            if (in(image.At(x, y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace

Geometry BoundsOf(const Image& image, Rgb c) {
    return BoundsWhere(image, {0, 0, image.width, image.height}, [c](Rgb p) { return p == c; });
}

Geometry InkBounds(const Image& image, const Geometry& g, Rgb background, int tolerance) {
    return BoundsWhere(image, g, [&](Rgb p) { return !Near(p, background, tolerance); });
}

}  // namespace lumivex::e2e
