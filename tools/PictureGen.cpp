// Draws the application picture for every icon size and writes the Windows icon, the version
// dialog's PNG and the Linux theme icons. The output must be reproducible byte for byte (fixed
// zlib level, fixed profile date): the committed files are checked against a fresh run.
//
// Usage: lumivex_picture_gen <resources folder>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Colours are 0x00RRGGBB. EncodePng writes their bytes from red down to blue, DibOf from blue up
// to red.
constexpr uint32_t Black = 0x000000;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Blue = 0x0083FF;
constexpr uint32_t TagYellow = 0xFFFF6A;

using Bytes = std::vector<uint8_t>;

// A square picture that starts out black; Draw relies on this for the frame, which it leaves
// unpainted.
struct Canvas {
    int size;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top-down

    explicit Canvas(int s) : size(s), pixels(static_cast<size_t>(s) * s, Black) {}
    // Points outside the picture are dropped, so Fill and the drawing code need no clipping of
    // their own.
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < size && y < size) pixels[static_cast<size_t>(y) * size + x] = c;
    }
    // Unlike Set this has no range check: x and y must lie in 0 to size - 1.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * size + x]; }
    void Fill(int left, int top, int right, int bottom, uint32_t c) {  // right/bottom exclusive
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) Set(x, y, c);
    }
};

// The classic arrow cursor in its own units: tip at the origin, 19 units tall.
struct Vec {
    double x, y;
};
// A closed outline with y pointing down: the last point joins the first. No two neighbouring
// points may coincide, since DistanceToOutline divides by the squared length of each edge.
const Vec ArrowOutline[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {10, 18}, {7, 11}, {12, 11}};
constexpr double ArrowUnitsHigh = 19;

// Even-odd rule: counts the edges that a ray going right from the point crosses. For (2, 6) only
// the edge from (12, 11) to the tip lies to the right, at x = 6.5, so the count is odd and the
// point is inside.
bool InsidePolygon(double x, double y) {
    bool inside = false;
    const size_t n = std::size(ArrowOutline);
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec& a = ArrowOutline[i];
        const Vec& b = ArrowOutline[j];
        // An edge counts only if its ends lie on different sides of y. This skips horizontal
        // edges, which would divide by zero, and counts a corner shared by two edges correctly.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// Smallest distance to any edge, in arrow units and without a sign; InsidePolygon tells the side.
// For (2, 6) it is 2, to the left edge.
double DistanceToOutline(double x, double y) {
    double best = 1e9;
    const size_t n = std::size(ArrowOutline);
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec& a = ArrowOutline[j];
        const Vec& b = ArrowOutline[i];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Position of the nearest point along the edge's line, 0 at a and 1 at b. The clamp below
        // keeps it on the edge, so that beyond an end the distance is measured to the corner.
        double t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
        t = std::fmax(0.0, std::fmin(1.0, t));
        best = std::fmin(best, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
    }
    return best;
}

// White arrow with a black outline of `outline` pixels; tip at (tipX, tipY), `height` pixels tall.
void DrawArrow(Canvas& c, double tipX, double tipY, double height, double outline) {
    // Pixels per arrow unit: 150 / 19, about 7.9, in the 256 picture.
    const double unit = height / ArrowUnitsHigh;
    for (int y = 0; y < c.size; ++y) {
        for (int x = 0; x < c.size; ++x) {
            // Samples the pixel's centre, hence the 0.5, and converts it to arrow units.
            const double u = (x + 0.5 - tipX) / unit, v = (y + 0.5 - tipY) / unit;
            const bool inside = InsidePolygon(u, v);
            const double edge = DistanceToOutline(u, v) * unit;
            // The outline straddles the edge, half inside and half outside: with 6 pixels, 3 on
            // each side. Pixels farther out are left alone, so the background and the tag stay
            // visible there.
            if (inside && edge >= outline / 2)
                c.Set(x, y, White);
            else if (inside || edge < outline / 2)
                c.Set(x, y, Black);
        }
    }
}

// A 3x5 bitmap font (rows top-down, bit 2 = left column) for the overlay sample "12, 34"; the
// comma hangs one row below the baseline.
struct Glyph {
    char ch;
    int width;
    // The bits are right-aligned: the left column is bit width - 1, which is bit 2 for a digit but
    // bit 0 for the one-column comma.
    uint8_t rows[6];
};
const Glyph Font[] = {
    {'1', 3, {0b010, 0b110, 0b010, 0b010, 0b111, 0}},
    {'2', 3, {0b110, 0b001, 0b010, 0b100, 0b111, 0}},
    {'3', 3, {0b110, 0b001, 0b010, 0b001, 0b110, 0}},
    {'4', 3, {0b101, 0b101, 0b111, 0b001, 0b001, 0}},
    {',', 1, {0, 0, 0, 0, 0b1, 0b1}},
    {' ', 1, {0, 0, 0, 0, 0, 0}},
};
// Each character needs an entry in Font, or GlyphOf throws and the program ends with an error.
constexpr const char* TagText = "12, 34";
constexpr int TextRows = 6;

const Glyph& GlyphOf(char ch) {
    for (const Glyph& g : Font)
        if (g.ch == ch) return g;
    throw std::logic_error("no glyph");
}

// Each glyph takes its width plus one blank column. Starting at -1 removes the blank after the
// last one: widths 14 plus 6 blanks minus 1 gives 19.
int TextColumns() {
    int cols = -1;
    for (const char* p = TagText; *p; ++p) cols += GlyphOf(*p).width + 1;
    return cols;
}

void DrawText(Canvas& c, int left, int top, int scale) {
    int x = left;
    for (const char* p = TagText; *p; ++p) {
        const Glyph& g = GlyphOf(*p);
        for (int row = 0; row < TextRows; ++row)
            for (int col = 0; col < g.width; ++col)
                if (g.rows[row] & (1 << (g.width - 1 - col)))
                    c.Fill(x + col * scale, top + row * scale, x + (col + 1) * scale, top + (row + 1) * scale, Black);
        // Moves on by the glyph and one blank column: a digit at scale 5 takes 20 pixels.
        // TextColumns must count the same way, or the text no longer fits the tag.
        x += (g.width + 1) * scale;
    }
}

// Per-size layout, in pixels. The 16x16 picture keeps the tag but drops its text.
struct Layout {
    int size;
    int frame;        // black frame thickness (about a sixteenth of the side)
    // Fractions of a pixel are allowed here. An arrowHeight of 0 makes Draw copy SmallArrow
    // instead.
    double tipX, tipY, arrowHeight, outline;
    int textScale;    // 0: no text
    int tagPad;       // yellow space around the text
    int tagBorder;
    int tagMargin;    // gap between the tag and the frame
};
// The order here is the order of the images in the icon. The row with size 48 also feeds
// Lumivex48.png, which main writes only if it meets that size.
const Layout Layouts[] = {
    {256, 16, 40, 32, 150, 6, 5, 8, 3, 10},
    {48, 3, 7, 5, 26, 1.6, 1, 2, 1, 2},
    {32, 2, 4, 4, 16, 1.2, 1, 1, 1, 0},
    {16, 1, 0, 0, 0, 0, 0, 0, 1, 1},  // arrow drawn by hand: too small to rasterise cleanly
};

// The 16x16 arrow, pixel by pixel ('B' black, 'W' white), tip at (2, 2).
const char* const SmallArrow[] = {
    "B.......",
    "BB......",
    "BWB.....",
    "BWWB....",
    "BWWWB...",
    "BWWWWB..",
    "BWWWWWB.",
    "BWWWBBBB",
    "BWWBWB..",
    "BWB.BWB.",
    "BB..BWB.",
    "B....BB.",
};

// Paints from back to front: blue field, tag, text, arrow. The arrow comes last so that it covers
// the tag where they meet.
Canvas Draw(const Layout& l) {
    Canvas c(l.size);
    c.Fill(l.frame, l.frame, l.size - l.frame, l.size - l.frame, Blue);

    int innerW, innerH;
    if (l.textScale > 0) {
        innerW = TextColumns() * l.textScale + 2 * l.tagPad;
        innerH = TextRows * l.textScale + 2 * l.tagPad;
    } else {
        // Without text the yellow area is a fixed 3 by 2 pixels.
        innerW = 3;
        innerH = 2;
    }
    // The tag is measured from the lower right corner inwards. For size 48: right and bottom are
    // 48 - 3 - 2 = 43, the inside is 19 + 4 = 23 by 6 + 4 = 10, so left is 43 - 23 - 2 = 18 and
    // top is 31.
    const int right = l.size - l.frame - l.tagMargin;
    const int bottom = right;
    const int left = right - innerW - 2 * l.tagBorder;
    const int top = bottom - innerH - 2 * l.tagBorder;
    // The black rectangle is filled in full and the yellow one laid inside it; what remains
    // visible is the border.
    c.Fill(left, top, right, bottom, Black);
    c.Fill(left + l.tagBorder, top + l.tagBorder, right - l.tagBorder, bottom - l.tagBorder, TagYellow);
    if (l.textScale > 0) DrawText(c, left + l.tagBorder + l.tagPad, top + l.tagBorder + l.tagPad, l.textScale);

    if (l.arrowHeight > 0) {
        DrawArrow(c, l.tipX, l.tipY, l.arrowHeight, l.outline);
    } else {
        for (int y = 0; y < static_cast<int>(std::size(SmallArrow)); ++y)
            for (int x = 0; SmallArrow[y][x]; ++x)
                if (SmallArrow[y][x] != '.') c.Set(2 + x, 2 + y, SmallArrow[y][x] == 'B' ? Black : White);
    }
    return c;
}

// ---- byte writers

void Put16le(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32le(Bytes& b, uint32_t v) {
    Put16le(b, v & 0xFFFF);
    Put16le(b, v >> 16);
}
void Put16be(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Put32be(Bytes& b, uint32_t v) {
    Put16be(b, v >> 16);
    Put16be(b, v & 0xFFFF);
}
// Reads exactly four characters and writes no terminator, so shorter names are padded with blanks,
// as in "RGB ".
void PutTag(Bytes& b, const char* four) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(four[i]));
}

// Returns a zlib stream, the form that both iCCP and IDAT take. The buffer starts at the
// worst-case size; compress2 sets `size` to the bytes really written, and the rest is cut off.
Bytes Deflate(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// ---- ICC profile: a small sRGB display profile, version 2.1

uint32_t S15Fixed16(double v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))); }

// 20 bytes: the type, four reserved bytes and three 16.16 fixed-point numbers. 0.9642 becomes
// 63190.
Bytes XyzTag(double x, double y, double z) {
    Bytes t;
    PutTag(t, "XYZ ");
    Put32be(t, 0);
    Put32be(t, S15Fixed16(x));
    Put32be(t, S15Fixed16(y));
    Put32be(t, S15Fixed16(z));
    return t;
}

Bytes DescTag(const std::string& text) {
    Bytes t;
    PutTag(t, "desc");
    Put32be(t, 0);
    // The length includes the terminating zero: 5 for "sRGB".
    Put32be(t, static_cast<uint32_t>(text.size() + 1));
    t.insert(t.end(), text.begin(), text.end());
    t.push_back(0);
    Put32be(t, 0);  // Unicode language code
    Put32be(t, 0);  // Unicode count
    Put16be(t, 0);  // ScriptCode code
    t.push_back(0);  // ScriptCode count
    // The ScriptCode name has a fixed 67 bytes, even when it is empty.
    t.insert(t.end(), 67, 0);
    return t;
}

Bytes TextTag(const std::string& text) {
    Bytes t;
    PutTag(t, "text");
    Put32be(t, 0);
    t.insert(t.end(), text.begin(), text.end());
    t.push_back(0);
    return t;
}

Bytes GammaCurveTag() {
    Bytes t;
    PutTag(t, "curv");
    Put32be(t, 0);
    // A count of 1 means that a single gamma value follows instead of a table. 0x0233 / 256 is
    // 2.199.
    Put32be(t, 1);
    Put16be(t, 0x0233);  // u8Fixed8 2.2
    return t;
}

// Builds the tag data first, because the total size at the front and the offsets in the table
// depend on it. The result is the 128-byte header, the tag table and then the data.
Bytes SrgbProfile() {
    struct Tag {
        const char* sig;
        Bytes data;
    };
    // Colorants are the sRGB primaries adapted to the D50 connection space (Bradford).
    const Tag tags[] = {
        {"desc", DescTag("sRGB")},
        {"cprt", TextTag("No copyright, use freely")},
        {"wtpt", XyzTag(0.9642, 1.0, 0.8249)},
        {"rXYZ", XyzTag(0.4361, 0.2225, 0.0139)},
        {"gXYZ", XyzTag(0.3851, 0.7169, 0.0971)},
        {"bXYZ", XyzTag(0.1431, 0.0606, 0.7141)},
        {"rTRC", GammaCurveTag()},
        {"gTRC", {}},  // the three curves share rTRC's data
        {"bTRC", {}},
    };
    const size_t count = std::size(tags);
    Bytes body;
    std::vector<std::pair<uint32_t, uint32_t>> place;  // offset, size
    // Where the data starts in the file: header, tag count and 12 bytes for each of the 9 entries
    // make 240.
    uint32_t offset = static_cast<uint32_t>(128 + 4 + 12 * count);
    for (const Tag& t : tags) {
        // An empty tag repeats the previous entry's offset and size, so it must follow the tag
        // whose data it shares and can't be the first.
        if (t.data.empty()) {
            place.push_back(place.back());
            continue;
        }
        // The recorded size leaves out the padding that aligns the next tag to 4 bytes: the 95
        // bytes of "desc" start at 240 and "cprt" starts at 336.
        place.emplace_back(offset + static_cast<uint32_t>(body.size()), static_cast<uint32_t>(t.data.size()));
        body.insert(body.end(), t.data.begin(), t.data.end());
        while (body.size() % 4) body.push_back(0);
    }
    const uint32_t total = offset + static_cast<uint32_t>(body.size());

    Bytes p;
    Put32be(p, total);
    Put32be(p, 0);           // preferred CMM
    Put32be(p, 0x02100000);  // version 2.1
    PutTag(p, "mntr");
    PutTag(p, "RGB ");
    PutTag(p, "XYZ ");
    for (uint32_t v : {2026u, 1u, 1u, 0u, 0u, 0u}) Put16be(p, v);  // fixed date: reproducible
    PutTag(p, "acsp");
    // Fills with zeros up to an absolute position. The fields before it must add up to no more
    // than 64 bytes, or resize would cut them off; the same holds for 128 below.
    p.resize(64, 0);     // platform, flags, manufacturer, model, attributes
    Put32be(p, 0);       // perceptual intent
    Put32be(p, S15Fixed16(0.9642));  // D50 illuminant
    Put32be(p, S15Fixed16(1.0));
    Put32be(p, S15Fixed16(0.8249));
    p.resize(128, 0);    // creator, ID, reserved
    Put32be(p, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        PutTag(p, tags[i].sig);
        Put32be(p, place[i].first);
        Put32be(p, place[i].second);
    }
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// ---- PNG: 8-bit RGB, every scan line filtered with Sub

void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    Put32be(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    PutTag(png, type);
    png.insert(png.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so it starts after the length
    // field.
    const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
    Put32be(png, static_cast<uint32_t>(crc));
}

// The chunks that describe size and colour must come before IDAT, and IEND must be last.
Bytes EncodePng(const Canvas& c) {
    const uint32_t n = static_cast<uint32_t>(c.size);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32be(ihdr, n);
    Put32be(ihdr, n);
    // 8 bits per channel, colour type 2 (RGB without alpha), then the standard compression and
    // filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);

    Bytes phys;
    // Pixels per metre, as the unit byte 1 below says; 2835 is about 72 per inch.
    Put32be(phys, 2835);
    Put32be(phys, 2835);
    phys.push_back(1);
    PutChunk(png, "pHYs", phys);

    // The profile's name, its terminating zero and compression method 0; the compressed profile
    // follows.
    Bytes iccp = {'s', 'R', 'G', 'B', 0, 0};
    const Bytes profile = Deflate(SrgbProfile());
    iccp.insert(iccp.end(), profile.begin(), profile.end());
    PutChunk(png, "iCCP", iccp);

    Bytes gama;
    // The gamma of the file times 100000: 1 / 2.2 gives 45454.
    Put32be(gama, 45454);
    PutChunk(png, "gAMA", gama);

    Bytes raw;
    for (int y = 0; y < c.size; ++y) {
        raw.push_back(1);  // Sub
        // Sub takes the pixel to the left of the first one as zero, so this must start again on
        // each line.
        uint8_t prev[3] = {0, 0, 0};
        for (int x = 0; x < c.size; ++x) {
            const uint32_t p = c.At(x, y);
            const uint8_t rgb[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
            for (int k = 0; k < 3; ++k) {
                // The difference wraps modulo 256, as the filter requires. Blue after black gives
                // 00 83 FF, and each further blue pixel gives three zeros, which compress well.
                raw.push_back(static_cast<uint8_t>(rgb[k] - prev[k]));
                prev[k] = rgb[k];
            }
        }
    }
    PutChunk(png, "IDAT", Deflate(raw));
    PutChunk(png, "IEND", {});
    return png;
}

// ---- ICO: 24-bit uncompressed DIBs with an all-clear AND mask

Bytes DibOf(const Canvas& c) {
    const uint32_t n = static_cast<uint32_t>(c.size);
    // Both kinds of row are padded to 4 bytes. For size 48 a colour row takes 144 bytes and a mask
    // row, at one bit per pixel, takes 8.
    const uint32_t xorStride = (n * 3 + 3) / 4 * 4;
    const uint32_t andStride = (n + 31) / 32 * 4;
    Bytes d;
    Put32le(d, 40);
    Put32le(d, n);
    Put32le(d, 2 * n);  // colour rows plus mask rows
    Put16le(d, 1);
    Put16le(d, 24);
    Put32le(d, 0);  // BI_RGB
    Put32le(d, (xorStride + andStride) * n);
    for (int i = 0; i < 4; ++i) Put32le(d, 0);
    // DIB rows run from bottom to top, while the canvas is stored top-down.
    for (int y = c.size - 1; y >= 0; --y) {
        const size_t rowStart = d.size();
        for (int x = 0; x < c.size; ++x) {
            const uint32_t p = c.At(x, y);
            d.push_back(static_cast<uint8_t>(p));
            d.push_back(static_cast<uint8_t>(p >> 8));
            d.push_back(static_cast<uint8_t>(p >> 16));
        }
        d.resize(rowStart + xorStride, 0);
    }
    // A mask bit of 0 makes the pixel opaque, so the mask is all zeros. It has to be present all
    // the same, since the header's doubled height counts its rows.
    d.resize(d.size() + static_cast<size_t>(andStride) * n, 0);  // nothing transparent
    return d;
}

Bytes EncodeIco(const std::vector<Canvas>& images) {
    Bytes ico;
    Put16le(ico, 0);
    Put16le(ico, 1);
    Put16le(ico, static_cast<uint32_t>(images.size()));
    // The images are encoded before the directory is written, because each entry states its
    // image's size and offset.
    std::vector<Bytes> dibs;
    for (const Canvas& c : images) dibs.push_back(DibOf(c));
    // The first image follows the 6-byte header and one 16-byte entry per image: 70 for four
    // images.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // The side is stored in one byte, where 0 stands for 256.
        const uint8_t side = images[i].size >= 256 ? 0 : static_cast<uint8_t>(images[i].size);
        ico.insert(ico.end(), {side, side, 0, 0});
        Put16le(ico, 1);   // planes
        Put16le(ico, 24);  // bits per pixel
        Put32le(ico, static_cast<uint32_t>(dibs[i].size()));
        Put32le(ico, offset);
        offset += static_cast<uint32_t>(dibs[i].size());
    }
    for (const Bytes& d : dibs) ico.insert(ico.end(), d.begin(), d.end());
    return ico;
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A failed open leaves the stream in a failed state, so this check reports it too; main prints
    // the message.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Returns 2 for wrong usage, 1 when drawing, encoding or writing throws, and 0 on success. Files
// written before a failure stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        // Each picture is drawn once and kept, since the icon and the PNG files are both made from
        // it.
        std::vector<Canvas> images;
        for (const Layout& l : Layouts) images.push_back(Draw(l));
        WriteFile(out / "Lumivex.ico", EncodeIco(images));
        for (const Canvas& c : images) {
            const std::string side = std::to_string(c.size);
            WriteFile(out / "icons" / "hicolor" / (side + "x" + side) / "apps" / "lumivex.png", EncodePng(c));
            if (c.size == 48) WriteFile(out / "Lumivex48.png", EncodePng(c));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lumivex_picture_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
