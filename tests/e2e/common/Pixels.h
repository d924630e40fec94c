// What the screen shows: the root window's pixels, comparisons, and PNG files (written here, read
// with the program's own decoder).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "XServer.h"

namespace lumivex::e2e {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    static Rgb From(uint32_t rgb) {
        return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    }
    Rgb Inverted() const { return {static_cast<uint8_t>(255 - r), static_cast<uint8_t>(255 - g), static_cast<uint8_t>(255 - b)}; }
};
std::string ToString(const Rgb& c);
inline void PrintTo(const Rgb& c, std::ostream* os) { *os << ToString(c); }

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row-major
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Rgb& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    Image Crop(const Geometry& g) const;  // g within the image
};

// The screen as it shows now (XGetImage of the root), the whole root or a region of it.
Image GrabRoot(::Display* dpy);
Image GrabRoot(::Display* dpy, const Geometry& region);

bool SavePng(const Image& image, const std::filesystem::path& path);
// Saves into ArtifactDir()/<name>.png and returns the path.
std::filesystem::path SaveArtifact(const Image& image, const std::string& name);
// An 8-bit RGB PNG as the program's decoder reads it; nullopt if it cannot.
std::optional<Image> LoadPng(const std::filesystem::path& path);

// Number of pixels in g (image coordinates) whose colour differs from c by more than tolerance in
// some channel.
int CountNot(const Image& image, const Geometry& g, Rgb c, int tolerance = 0);
// Number of positions where a and b (same size) differ by more than tolerance in some channel.
int CountDifferent(const Image& a, const Image& b, int tolerance = 0);
// Where the dark text of needle (dark on light) shows inside g of image, in image coordinates: the
// first place where, with each pixel taken as ink (darker than mid-grey) or not, at most one in
// `slack` pixels differs. Text drawn by another process in the same face comes out with slightly
// other grey edges; other text or another size differs in far more. Nullopt when there is none.
std::optional<Geometry> FindInk(const Image& image, const Geometry& g, const Image& needle, int slack = 20);
// The first link of a page shown inside g: the first run of rows that hold pixels in a link's blue,
// and their extent; width 0 when there is none.
Geometry FirstLinkBounds(const Image& image, const Geometry& g);
// Bounding box of the pixels in g that differ from the background colour (text ink), in image
// coordinates; width 0 when there is none.
Geometry InkBounds(const Image& image, const Geometry& g, Rgb background, int tolerance = 0);
// Bounding box of the pixels of exactly colour c in the whole image; width 0 when there is none.
Geometry BoundsOf(const Image& image, Rgb c);

}  // namespace lumivex::e2e
