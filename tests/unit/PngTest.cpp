/*
 * Tests a PNG decoder with files built in memory by a small encoder, then checks the picture and
 * icon files in the resources directory. Test pixels are filtered line by line, compressed with
 * zlib, wrapped in chunks with CRCs and given to DecodePng or DecodePngRows, whose output must
 * equal the source pixels or whose PngError must name the fault. The encoder accepts wrong chunk
 * orders, sizes and filter bytes, so the same helpers build the broken files. Replaced global new
 * and delete operators record the largest request, which lets two tests bound the decoder's
 * buffers.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/Png.h"

// The largest single allocation of this thread while a LargestAllocation lives.
namespace {
// Both are per thread, so allocations made by other threads do not disturb a measurement. They see
// what passes through the operator new forms below, not direct calls of malloc.
thread_local bool g_watching = false;
thread_local size_t g_largest = 0;
}  // namespace

// Every form of new and delete is replaced, so that memory never goes back through a form that did
// not hand it out (the sanitizers' own forms otherwise take the rest, and report the mix). GCC 12
// takes the free() below for a mismatch with the new above, which it cannot see replaced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // The throwing and array forms below end up here, so a request is recorded in one place, and
    // it is recorded even if malloc then fails.
    if (g_watching && size > g_largest) g_largest = size;
    // malloc(0) may return null, which the throwing form would report as out of memory, so an
    // empty request takes one byte.
    return std::malloc(size ? size : 1);
}
void* operator new(size_t size) {
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// Measures from construction to destruction and keeps no state of its own. Two must not overlap on
// one thread: the inner one would reset the outer one's maximum and its destructor would stop the
// outer one's watch.
class LargestAllocation {
public:
    LargestAllocation() {
        // Reset before watching starts, so a maximum left by an earlier watch cannot leak into
        // this one.
        g_largest = 0;
        g_watching = true;
    }
    ~LargestAllocation() { g_watching = false; }
    size_t Largest() const { return g_largest; }
};

namespace lumivex {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- a tiny encoder, written from the file format, to make test images

void Put32(Bytes& b, uint32_t v) {
    // Most significant byte first, as PNG stores its integers: 13 becomes 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
// The bytes are widened to unsigned before the shift, because a byte of 0x80 or more moved up by
// 24 would not fit a signed int. PNG and ICC numbers are big-endian and go through here; the icon
// file's are little-endian and use the two readers below.
uint32_t Get32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint16_t Get16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32le(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

// The type must be exactly four characters: ChunkBytes writes it as it stands and counts it as
// four in the CRC.
struct Chunk {
    std::string type;
    Bytes data;
};

// Writes length, type, data and CRC, 12 bytes more than the data, so an empty IEND takes 12 bytes.
// Several tests below compute byte offsets from this layout.
Bytes ChunkBytes(const Chunk& c) {
    Bytes b;
    Put32(b, static_cast<uint32_t>(c.data.size()));
    b.insert(b.end(), c.type.begin(), c.type.end());
    b.insert(b.end(), c.data.begin(), c.data.end());
    // The CRC covers the type and the data but not the length, hence the start at byte 4 and the 4
    // added to the data size.
    Put32(b, static_cast<uint32_t>(crc32(0, b.data() + 4, static_cast<uInt>(4 + c.data.size()))));
    return b;
}

// Puts the signature before the chunks and checks neither their order nor their presence, so the
// refusal tests can leave out, repeat or swap chunks.
Bytes FileOf(const std::vector<Chunk>& chunks) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& c : chunks) {
        const Bytes cb = ChunkBytes(c);
        b.insert(b.end(), cb.begin(), cb.end());
    }
    return b;
}

// Gives the 13 data bytes of a header, by default 8 bits per channel, colour type 2 (RGB) and no
// interlacing. The two fixed zeros are the compression and filter methods.
Chunk Ihdr(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colour = 2, uint8_t interlace = 0) {
    Chunk c{"IHDR", {}};
    Put32(c.data, w);
    Put32(c.data, h);
    c.data.insert(c.data.end(), {depth, colour, 0, 0, interlace});
    return c;
}

Bytes Zlib(const Bytes& raw) {
    // size goes in as the room available, the worst case for this input, and comes back as the
    // length written, so the buffer is cut to it afterwards.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// With `alpha` the pixels carry an alpha byte too (an RGBA file's).
Image TestImage(int w, int h, bool alpha = false) {
    // Values across the whole byte range, so that every predictor wraps somewhere.
    Image img{w, h, {}};
    // A fixed seed gives the same picture in each run, so a failure can be repeated. The
    // multiplication below wraps in unsigned arithmetic, which is well defined.
    uint32_t state = 12345;
    for (int i = 0; i < w * h; ++i) {
        state = state * 1103515245u + 12345u;
        // Without alpha the top byte stays 0, which is how DecodePng returns RGB pixels. With
        // alpha the low byte of the state moves to the top and becomes the alpha value.
        img.pixels.push_back(alpha ? (state >> 8 | state << 24) : (state >> 8) & 0xFFFFFF);
    }
    // White next to black puts the largest possible step between neighbours, side by side or, in a
    // picture one pixel wide, one above the other. The picture needs at least two pixels.
    img.pixels[0] = alpha ? 0xFFFFFFFF : 0xFFFFFF;
    img.pixels[1] = 0x000000;
    return img;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. Ties go to a,
// then b, and a decoder must break them the same way. For a = 11, b = 8, c = 10 the estimate is 9
// and the distances are 2, 1 and 1, so the result is 8, not 10.
int PaethOf(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Filtered scan lines of `img`, line y using filters[y % filters.size()]; RGBA lines with `alpha`.
Bytes Filtered(const Image& img, const std::vector<uint8_t>& filters, bool alpha = false) {
    const size_t bpp = alpha ? 4 : 3;
    const size_t stride = static_cast<size_t>(img.width) * bpp;
    // The plain lines are all built first, because predictions use the unfiltered bytes to the
    // left and above, never the filtered ones.
    std::vector<Bytes> lines;
    for (int y = 0; y < img.height; ++y) {
        Bytes line;
        for (int x = 0; x < img.width; ++x) {
            const uint32_t p = img.pixels[static_cast<size_t>(y) * img.width + x];
            line.insert(line.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
            if (alpha) line.push_back(static_cast<uint8_t>(p >> 24));
        }
        lines.push_back(line);
    }
    Bytes raw;
    for (int y = 0; y < img.height; ++y) {
        const uint8_t type = filters[static_cast<size_t>(y) % filters.size()];
        raw.push_back(type);
        for (size_t i = 0; i < stride; ++i) {
            // Going back by bpp reaches the same channel of the pixel to the left. Neighbours
            // outside the picture count as 0.
            const int a = i >= bpp ? lines[y][i - bpp] : 0;
            const int b = y > 0 ? lines[y - 1][i] : 0;
            const int c = y > 0 && i >= bpp ? lines[y - 1][i - bpp] : 0;
            // The average is taken in int, so 255 and 255 give 255; a sum cut to a byte would give
            // 127.
            const int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : PaethOf(a, b, c);
            // The difference is kept modulo 256: 10 - 200 = -190 is stored as 66, and adding 200
            // modulo 256 gives 10 back.
            raw.push_back(static_cast<uint8_t>(lines[y][i] - pred));
        }
    }
    return raw;
}

// The smallest acceptable file: header, one IDAT and IEND. The colour type, 6 for RGBA and 2 for
// RGB, has to agree with the bytes per pixel that Filtered writes.
Bytes ValidFile(const Image& img, const std::vector<uint8_t>& filters = {0}, bool alpha = false) {
    return FileOf({Ihdr(img.width, img.height, 8, alpha ? 6 : 2), {"IDAT", Zlib(Filtered(img, filters, alpha))}, {"IEND", {}}});
}

// ---- decoding

// RGB (what the program carries) and RGBA (what a desktop portal may write), every filter alone
// and in turn; one pixel wide too, where no pixel has a left neighbour.
TEST(DecodePng, EveryFilterTypeRoundTrips) {
    // With four rows the last set reaches filters 4, 3, 2 and 1, and it starts with Paeth on a
    // line that has none above it. Filter 0 is covered by its own set.
    const std::vector<std::vector<uint8_t>> filterSets = {{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1, 0}};
    for (const bool alpha : {false, true})
        for (const int width : {5, 1})
            for (const auto& filters : filterSets) {
                SCOPED_TRACE(std::string(alpha ? "RGBA" : "RGB") + ", width " + std::to_string(width) + ", first filter " +
                             std::to_string(filters[0]) + ", " + std::to_string(filters.size()) + " in turn");
                const Image img = TestImage(width, 4, alpha);
                const Image out = DecodePng(ValidFile(img, filters, alpha));
                EXPECT_EQ(out.width, width);
                EXPECT_EQ(out.height, 4);
                EXPECT_EQ(out.pixels, img.pixels);
            }
}

// Row by row: the size first, then each row once, top to bottom, as 0xAARRGGBB (opaque without an
// alpha channel), from a buffer of two lines however tall the picture.
TEST(DecodePngRows, GivesTheSizeThenEveryRowInOrder) {
    constexpr int kWidth = 6, kHeight = 3000;
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        // Tall and plain, so the file is small beside the picture it holds.
        Image img{kWidth, kHeight, {}};
        // The low byte reaches at most 0x40 + 4 + 5 = 0x49, so no channel carries into the next.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                img.pixels.push_back((alpha ? 0x80000000u : 0u) | (0x203040u + static_cast<uint32_t>((y % 5) * 0x010101 + x)));
        const Bytes file = ValidFile(img, {2, 1}, alpha);
        PngSize size;
        std::vector<int> order;
        std::vector<uint32_t> pixels;
        // Both vectors get their full room before the watch starts. Otherwise their growth inside
        // the callbacks would be measured as the decoder's, and pixels alone needs 72000 bytes.
        order.reserve(kHeight);
        pixels.reserve(static_cast<size_t>(kWidth) * kHeight);
        LargestAllocation watch;
        DecodePngRows(
            file, [&](const PngSize& s) {
                // No row may have arrived yet, since a caller needs the width to know how much of
                // a row pointer it can read.
                EXPECT_TRUE(order.empty()) << "the size after a row";
                size = s;
            },
            [&](int y, const uint32_t* row) {
                order.push_back(y);
                pixels.insert(pixels.end(), row, row + kWidth);
            });
        // Read before the vectors below are made, as the watch is still running and they would
        // raise the maximum. The limit of 16384 lies well under the picture's 72000 bytes.
        EXPECT_LT(watch.Largest(), size_t{16384}) << "a buffer of the whole picture (" << kWidth * kHeight * 4 << " bytes)";
        EXPECT_EQ(size.width, kWidth);
        EXPECT_EQ(size.height, kHeight);
        EXPECT_EQ(size.alpha, alpha);
        std::vector<int> expected(kHeight);
        for (int y = 0; y < kHeight; ++y) expected[static_cast<size_t>(y)] = y;
        EXPECT_EQ(order, expected);
        std::vector<uint32_t> want = img.pixels;
        // DecodePngRows fills in an opaque alpha for RGB files, while DecodePng leaves that byte
        // 0, so the expected pixels are adjusted here.
        if (!alpha)
            for (uint32_t& p : want) p |= 0xFF000000u;
        EXPECT_EQ(pixels, want);
    }
}

// A file damaged after its first rows: the rows before the damage may have been given, and the
// error still comes, so a caller that keeps nothing of a failed decode keeps nothing of it. A file
// refused from its chunks gives no row at all.
TEST(DecodePngRows, DamageFurtherOnStillFailsAndChunksAreCheckedFirst) {
    const Image img = TestImage(4, 8);
    Bytes raw = Filtered(img, {0});
    raw[(4 * 3 + 1) * 6] = 7;  // line 6's filter
    int rows = 0;
    EXPECT_THROW(DecodePngRows(FileOf({Ihdr(4, 8), {"IDAT", Zlib(raw)}, {"IEND", {}}}), [](const PngSize&) {},
                               [&](int, const uint32_t*) { ++rows; }),
                 PngError);
    // Rows 0 to 5 come before the bad filter byte and are delivered. The exact count shows that
    // the fault is met while rows are being given, not beforehand.
    EXPECT_EQ(rows, 6);
    Bytes cut = ValidFile(img);
    // An IEND chunk has no data and so takes 12 bytes.
    cut.resize(cut.size() - 12);  // no IEND
    bool begun = false;
    rows = 0;
    EXPECT_THROW(DecodePngRows(cut, [&](const PngSize&) { begun = true; }, [&](int, const uint32_t*) { ++rows; }), PngError);
    // Not even the size callback may run when the chunks are refused.
    EXPECT_FALSE(begun);
    EXPECT_EQ(rows, 0);
}

// With a whole inflater (as the Linux program has one for the portal's pictures) the rows are
// read and unfiltered where it inflated them: every filter, RGB and RGBA, the same pixels as line
// by line, and the inflater asked once for exactly the image data's size. One that refuses the
// data (damaged, or not of that size) fails the decode before any row.
TEST(DecodePngRows, AWholeInflaterGivesTheSamePixels) {
    // rows is a reference, so the count is still readable after the decode throws. An empty
    // inflate selects the line by line path.
    auto decode = [](const Bytes& file, const WholeInflate& inflate, int& rows) {
        std::vector<uint32_t> pixels;
        int width = 0;
        DecodePngRows(
            file, [&](const PngSize& s) { width = s.width; },
            [&](int, const uint32_t* row) {
                ++rows;
                pixels.insert(pixels.end(), row, row + width);
            },
            inflate);
        return pixels;
    };
    for (const bool alpha : {false, true})
        for (const auto& filters : std::vector<std::vector<uint8_t>>{{0}, {4, 3, 2, 1, 0}, {1}}) {
            SCOPED_TRACE(std::string(alpha ? "RGBA" : "RGB") + ", first filter " + std::to_string(filters[0]));
            const Image img = TestImage(5, 6, alpha);
            const Bytes file = ValidFile(img, filters, alpha);
            // The decoder reads rows through the pointer the inflater returns, so the buffer lives
            // outside the lambda and stays in place for the whole decode.
            Bytes memory;
            std::vector<size_t> asked;
            const WholeInflate whole = [&](std::span<const uint8_t> compressed, size_t size) -> uint8_t* {
                asked.push_back(size);
                // The filler is not zero, so bytes left unwritten would not pass for black pixels
                // or for filter 0.
                memory.assign(size, 0xEE);
                uLongf n = static_cast<uLongf>(size);
                const bool ok = uncompress(memory.data(), &n, compressed.data(), static_cast<uLong>(compressed.size())) == Z_OK;
                // uncompress fails on data longer than the buffer but accepts shorter data, which
                // the comparison of n with size turns into a refusal.
                return ok && n == size ? memory.data() : nullptr;
            };
            int lineRows = 0, wholeRows = 0;
            const auto lineByLine = decode(file, {}, lineRows);
            EXPECT_EQ(decode(file, whole, wholeRows), lineByLine);
            EXPECT_EQ(wholeRows, 6);
            // Six lines of five pixels, filter bytes included: (5 * 3 + 1) * 6 = 96 bytes for RGB
            // and 126 for RGBA. The single element also shows that there was one call.
            EXPECT_EQ(asked, std::vector<size_t>{(5 * (alpha ? 4u : 3u) + 1) * 6});
        }
    int rows = 0;
    // The file itself is valid, so the failure can come only from the null result.
    EXPECT_THROW(decode(ValidFile(TestImage(5, 6)), [](std::span<const uint8_t>, size_t) -> uint8_t* { return nullptr; }, rows),
                 PngError);
    EXPECT_EQ(rows, 0);
}

TEST(DecodePng, JoinsIdatChunksAndSkipsAncillaryOnes) {
    const Image img = TestImage(7, 6);
    const Bytes z = Zlib(Filtered(img, {4, 1}));
    // The cuts below take 3 bytes from the front and 5 from the back, so the stream must be long
    // enough for the pieces not to overlap.
    ASSERT_GT(z.size(), 10u);
    const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    // The stream is cut at places that mean nothing to zlib, with an empty IDAT between two
    // pieces. The palette is allowed in an RGB file and must not change its pixels; prVt is an
    // unknown type whose small first letter marks it as one that may be skipped.
    const Bytes file = FileOf({
        Ihdr(7, 6),
        {"tEXt", text},
        {"PLTE", {1, 2, 3}},
        {"IDAT", Bytes(z.begin(), z.begin() + 3)},
        {"IDAT", {}},
        {"IDAT", Bytes(z.begin() + 3, z.end() - 5)},
        {"IDAT", Bytes(z.end() - 5, z.end())},
        {"prVt", {9, 9}},
        {"IEND", {}},
    });
    EXPECT_EQ(DecodePng(file).pixels, img.pixels);
}

// Each file is checked for its own message, not just for being refused, so a case cannot pass
// because some other check caught it first.
TEST(DecodePng, RefusesBrokenAndUnsupportedFiles) {
    const Image img = TestImage(4, 3);
    const Bytes raw = Filtered(img, {0});
    const Bytes z = Zlib(raw);
    const Chunk idat{"IDAT", z};
    const Chunk iend{"IEND", {}};
    const Bytes good = FileOf({Ihdr(4, 3), idat, iend});
    // Offsets into good: the signature takes bytes 0 to 7, the header chunk 8 to 32, and IDAT
    // starts at 33. The header's CRC therefore begins at 8 + 8 + 13 = 29.
    auto withByte = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b.at(at) = v;
        return b;
    };
    auto plus = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes rawBadFilter = raw;
    rawBadFilter[static_cast<size_t>(4 * 3 + 1)] = 5;  // second line
    Bytes rawExtra = raw;
    // 13 bytes make one whole extra line, filter byte included, so the data has the shape of a
    // taller picture.
    rawExtra.insert(rawExtra.end(), 13, 0);
    Bytes zTrailing = z;
    zTrailing.insert(zTrailing.end(), {1, 2});
    Bytes ihdr12 = Ihdr(4, 3).data;
    ihdr12.pop_back();

    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty input", {}, "signature"},
        {"signature only half there", Bytes(good.begin(), good.begin() + 5), "signature"},
        {"bad signature", withByte(1, 'X'), "signature"},
        {"bad CRC in IHDR", withByte(8 + 8 + 13, 0x55), "CRC in chunk IHDR"},
        {"bad CRC in an ancillary chunk", [&] {
             Bytes b = FileOf({Ihdr(4, 3), {"tEXt", {'a', 0, 'b'}}, idat, iend});
             // Past the signature, the header chunk, eight bytes of length and type and three of
             // data lies the first CRC byte. Flipping a bit changes it whatever its value.
             b[8 + 25 + 8 + 3] ^= 1;
             return b;
         }(), "CRC in chunk tEXt"},
        {"file cut inside IDAT", Bytes(good.begin(), good.begin() + 8 + 25 + 14), "truncated chunk IDAT"},
        {"file cut inside a chunk header", Bytes(good.begin(), good.begin() + 8 + 25 + 6), "truncated chunk"},
        {"chunk length far beyond the file", [&] {
             Bytes b = good;
             // This is the top byte of the IDAT length, which becomes more than four billion.
             b[8 + 25] = 0xFF;
             return b;
         }(), "truncated chunk IDAT"},
        {"no IEND", Bytes(good.begin(), good.end() - 12), "no IEND"},
        {"no IDAT", FileOf({Ihdr(4, 3), iend}), "no IDAT"},
        {"IHDR not first", FileOf({{"gAMA", {0, 0, 0xB1, 0x8E}}, Ihdr(4, 3), idat, iend}), "first chunk is gAMA"},
        {"no chunks at all", FileOf({}), "no IHDR"},
        {"IDAT after IEND", FileOf({Ihdr(4, 3), idat, iend, idat}), "data follows IEND"},
        {"bytes after IEND", plus(good, {0, 0, 0}), "data follows IEND"},
        {"second IHDR", FileOf({Ihdr(4, 3), Ihdr(4, 3), idat, iend}), "second IHDR"},
        {"IDAT chunks apart", FileOf({Ihdr(4, 3), {"IDAT", Bytes(z.begin(), z.begin() + 4)}, {"tEXt", {'a', 0}},
                                      {"IDAT", Bytes(z.begin() + 4, z.end())}, iend}), "not consecutive"},
        {"IEND with data", FileOf({Ihdr(4, 3), idat, {"IEND", {0}}}), "IEND has data"},
        {"unknown critical chunk", FileOf({Ihdr(4, 3), {"ZZZZ", {}}, idat, iend}), "unknown critical chunk ZZZZ"},
        {"chunk type not letters", FileOf({Ihdr(4, 3), {"12ab", {}}, idat, iend}), "bad chunk type"},
        {"IHDR too short", FileOf({{"IHDR", ihdr12}, idat, iend}), "IHDR has length 12"},
        {"RGB lines under an RGBA header", FileOf({Ihdr(4, 3, 8, 6), {"IDAT", Zlib(Bytes(39, 0))}, iend}),
         "ends after 39 of 51 bytes"},
        {"16-bit RGBA", FileOf({Ihdr(4, 3, 16, 6), idat, iend}), "bit depth 16"},
        {"grey with alpha", FileOf({Ihdr(4, 3, 8, 4), idat, iend}), "colour type 4"},
        {"grey", FileOf({Ihdr(4, 3, 8, 0), idat, iend}), "colour type 0"},
        {"palette", FileOf({Ihdr(4, 3, 8, 3), idat, iend}), "colour type 3"},
        {"16-bit RGB", FileOf({Ihdr(4, 3, 16, 2), idat, iend}), "bit depth 16"},
        {"interlaced", FileOf({Ihdr(4, 3, 8, 2, 1), idat, iend}), "interlaced"},
        {"interlace method 2", FileOf({Ihdr(4, 3, 8, 2, 2), idat, iend}), "interlace method 2"},
        {"zero width", FileOf({Ihdr(0, 3), idat, iend}), "zero width"},
        {"zero height", FileOf({Ihdr(4, 0), idat, iend}), "zero width"},
        {"absurd width", FileOf({Ihdr(0x7FFFFFFF, 1), idat, iend}), "too large"},
        {"absurd area", FileOf({Ihdr(16384, 16384), idat, iend}), "too large"},
        {"image data one line short", FileOf({Ihdr(4, 4), idat, iend}), "ends after 39 of 52 bytes"},
        {"image data one line too long", FileOf({Ihdr(4, 3), {"IDAT", Zlib(rawExtra)}, iend}), "more bytes than"},
        {"bytes after the zlib stream", FileOf({Ihdr(4, 3), {"IDAT", zTrailing}, iend}), "follows the end"},
        {"zlib stream cut short", FileOf({Ihdr(4, 3), {"IDAT", Bytes(z.begin(), z.end() - 6)}, iend}), "cut short"},
        {"not a zlib stream", FileOf({Ihdr(4, 3), {"IDAT", {1, 2, 3, 4, 5, 6}}, iend}), "corrupt"},
        {"filter type 5", FileOf({Ihdr(4, 3), {"IDAT", Zlib(rawBadFilter)}, iend}), "line 1 has unknown filter type 5"},
    };
    // The unchanged file must decode, or the refusals below would prove nothing about the changes
    // made to it.
    ASSERT_NO_THROW(DecodePng(good));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // An exception of another type is not caught here and fails the test too.
            DecodePng(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const PngError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A forged header must not make the decoder allocate for a picture its data cannot hold, while a
// real picture of one colour, which deflate shrinks about a thousandfold, still decodes.
TEST(DecodePng, SizeBeyondWhatTheDataCanHoldIsRefusedBeforeAllocating) {
    // The header asks for (8192 * 3 + 1) * 8192 bytes, about 201 million, while the data inflates
    // to 16.
    const Bytes tiny = FileOf({Ihdr(8192, 8192), {"IDAT", Zlib(Bytes(16, 0))}, {"IEND", {}}});
    EXPECT_LT(tiny.size(), 80u);
    {
        LargestAllocation watch;
        try {
            DecodePng(tiny);
            ADD_FAILURE() << "accepted";
        } catch (const PngError& e) {
            EXPECT_NE(std::string(e.what()).find("needs more data than"), std::string::npos) << e.what();
        }
        // The maximum stays readable after the throw, so it covers the decode right up to its
        // refusal.
        EXPECT_LT(watch.Largest(), size_t{1} << 20) << "allocated for the declared size";
    }
    const Image flat{1024, 1024, std::vector<uint32_t>(1024 * 1024, 0)};
    const Bytes z = Zlib(Filtered(flat, {0}));
    // The raw data is 3073 * 1024 = 3146752 bytes, so the stream may have at most 3492. With a
    // weaker ratio the test would not show that the size check leaves room for real files.
    ASSERT_GT((1024 * 3 + 1) * 1024 / z.size(), 900u) << "the fixture must be compressed near deflate's limit";
    EXPECT_EQ(DecodePng(FileOf({Ihdr(1024, 1024), {"IDAT", z}, {"IEND", {}}})).pixels, flat.pixels);
}

// ---- the committed picture files

const std::filesystem::path ResourcesDir = LUMIVEX_RESOURCES_DIR;

// A file that cannot be opened is reported and gives an empty result, from which ChunksOf makes no
// chunks.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Walks the file apart from the decoder under test, so the tests can look at chunks the decoder
// skips. It starts after the 8 signature bytes and moves on by 12 plus the data length; CRCs are
// not compared.
std::vector<Chunk> ChunksOf(const Bytes& file) {
    std::vector<Chunk> chunks;
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const uint32_t len = Get32(&file[pos]);
        chunks.push_back({std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                          Bytes(file.begin() + pos + 8, file.begin() + pos + 8 + len)});
        pos += 12 + len;
    }
    return chunks;
}

// Output has to fit in 1 MiB, which the 6960 raw bytes of the 48 x 48 picture do easily; a longer
// result is reported as a failure.
Bytes Unzip(const Bytes& z) {
    Bytes out(1 << 20);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(size);
    return out;
}

TEST(AppPictureFile, HasExactlyTheRequiredChunksAndValues) {
    const Bytes file = ReadFile(ResourcesDir / "Lumivex48.png");
    const std::vector<Chunk> chunks = ChunksOf(file);
    std::vector<std::string> names;
    for (const Chunk& c : chunks) names.push_back(c.type);
    // The order matters as well as the names, since the checks below pick chunks by index. A
    // mismatch ends the test before any index is used.
    ASSERT_EQ(names, (std::vector<std::string>{"IHDR", "pHYs", "iCCP", "gAMA", "IDAT", "IEND"}));

    EXPECT_EQ(chunks[0].data, Ihdr(48, 48).data);
    EXPECT_EQ(chunks[1].data, (Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));
    EXPECT_EQ(Get32(chunks[3].data.data()), 45454u);
    ASSERT_EQ(chunks[3].data.size(), 4u);

    const Bytes raw = Unzip(chunks[4].data);
    ASSERT_EQ(raw.size(), 48u * (1 + 48 * 3));
    // A line is 1 + 48 * 3 = 145 bytes, so the filter bytes stand at 0, 145, 290 and so on.
    for (size_t y = 0; y < 48; ++y) EXPECT_EQ(raw[y * (1 + 48 * 3)], 1) << "line " << y << " is not Sub-filtered";

    const Image img = DecodePng(file);
    EXPECT_EQ(img.width, 48);
    EXPECT_EQ(img.height, 48);
}

TEST(AppPictureFile, EmbedsAWellFormedSrgbProfile) {
    const std::vector<Chunk> chunks = ChunksOf(ReadFile(ResourcesDir / "Lumivex48.png"));
    ASSERT_GE(chunks.size(), 3u);
    const Bytes& iccp = chunks[2].data;
    ASSERT_GT(iccp.size(), 6u);
    // The length is given because the string holds a zero byte: the chunk starts with the
    // profile's name and its terminator.
    EXPECT_EQ(std::string(iccp.begin(), iccp.begin() + 5), std::string("sRGB\0", 5));
    EXPECT_EQ(iccp[5], 0);  // deflate
    // The compressed profile follows the four letters, the terminator and the method byte.
    const Bytes p = Unzip(Bytes(iccp.begin() + 6, iccp.end()));
    // The fixed header takes 128 bytes and the tag count four more, so this covers the fixed
    // offsets read below.
    ASSERT_GE(p.size(), 132u);
    EXPECT_EQ(Get32(&p[0]), p.size());
    EXPECT_EQ(p[8], 2);  // major version
    auto sig = [&](size_t at) { return std::string(p.begin() + at, p.begin() + at + 4); };
    EXPECT_EQ(sig(12), "mntr");
    EXPECT_EQ(sig(16), "RGB ");
    EXPECT_EQ(sig(20), "XYZ ");
    EXPECT_EQ(sig(36), "acsp");

    const uint32_t count = Get32(&p[128]);
    // Table entries have 12 bytes: signature, offset and size. Checking the whole table here keeps
    // the loop below inside the profile.
    ASSERT_LE(132 + 12 * size_t{count}, p.size());
    // Each required tag with the type its data must have.
    const std::vector<std::pair<std::string, std::vector<std::string>>> required = {
        {"desc", {"desc"}}, {"cprt", {"text"}}, {"wtpt", {"XYZ "}}, {"rXYZ", {"XYZ "}}, {"gXYZ", {"XYZ "}},
        {"bXYZ", {"XYZ "}}, {"rTRC", {"curv", "para"}}, {"gTRC", {"curv", "para"}}, {"bTRC", {"curv", "para"}}};
    for (const auto& [tag, types] : required) {
        SCOPED_TRACE(tag);
        bool found = false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = &p[132 + 12 * size_t{i}];
            if (std::string(e, e + 4) != tag) continue;
            found = true;
            const uint32_t off = Get32(e + 4), size = Get32(e + 8);
            EXPECT_EQ(off % 4, 0u);
            ASSERT_GE(size, 12u);
            // The offset is widened first, so the sum cannot wrap in 32 bits. This and the minimum
            // size must hold before sig(off) reads the type.
            ASSERT_LE(size_t{off} + size, p.size());
            EXPECT_NE(std::find(types.begin(), types.end(), sig(off)), types.end()) << sig(off);
            // The second letter picks out rXYZ, gXYZ and bXYZ. Their data is an 8 byte type header
            // and three 4 byte numbers, 20 bytes.
            if (tag == "wtpt" || tag[1] == 'X') {
                EXPECT_EQ(size, 20u);
            }
        }
        EXPECT_TRUE(found);
    }
}

// Pixels are stored top row first as 0x00RRGGBB, the form DecodePng gives for RGB files, so the
// two can be compared directly.
struct IconImage {
    int side;
    Image image;
};

// Reads the icon file's directory and 24-bit DIBs, checking their layout on the way.
std::vector<IconImage> ReadIcon(const Bytes& ico) {
    std::vector<IconImage> out;
    EXPECT_GE(ico.size(), 6u);
    // The fatal gtest assertions need a function returning void, so this one reports with EXPECT
    // and then leaves or skips by hand.
    if (ico.size() < 6) return out;
    EXPECT_EQ(Get16le(&ico[0]), 0);
    EXPECT_EQ(Get16le(&ico[2]), 1);
    const int count = Get16le(&ico[4]);
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = &ico[6 + 16 * static_cast<size_t>(i)];
        // One byte cannot hold 256, so the directory writes that side as 0.
        const int side = e[0] == 0 ? 256 : e[0];
        SCOPED_TRACE("icon image " + std::to_string(side));
        EXPECT_EQ(e[1], e[0]);
        EXPECT_EQ(e[2], 0);                 // no palette
        EXPECT_EQ(Get16le(e + 4), 1);       // planes
        EXPECT_EQ(Get16le(e + 6), 24);      // bits per pixel
        const uint32_t size = Get32le(e + 8), offset = Get32le(e + 12);
        // Rows of both bitmaps are padded to a multiple of 4 bytes. Side 48 gives 48 * 3 = 144 for
        // the colours and 8 for the mask, whose 48 bits need two 32-bit words.
        const size_t xorStride = (static_cast<size_t>(side) * 3 + 3) / 4 * 4, andStride = (static_cast<size_t>(side) + 31) / 32 * 4;
        EXPECT_EQ(size, 40 + (xorStride + andStride) * side);
        // The sum is taken in size_t so that it cannot wrap, and 40 bytes are the least that the
        // header reads below need.
        if (size_t{offset} + size > ico.size() || size < 40) {
            ADD_FAILURE() << "image outside the file";
            continue;
        }
        const uint8_t* d = &ico[offset];
        EXPECT_EQ(Get32le(d), 40u);
        EXPECT_EQ(static_cast<int>(Get32le(d + 4)), side);
        // The stored height counts the colour rows and the mask rows together, hence twice the
        // side.
        EXPECT_EQ(static_cast<int>(Get32le(d + 8)), 2 * side);
        EXPECT_EQ(Get16le(d + 12), 1);
        EXPECT_EQ(Get16le(d + 14), 24);
        EXPECT_EQ(Get32le(d + 16), 0u);  // uncompressed
        // The size was compared above without stopping. Here a wrong one skips the image, because
        // the loops below read as many bytes as the side calls for.
        if (size != 40 + (xorStride + andStride) * side) continue;
        IconImage img{side, {side, side, std::vector<uint32_t>(static_cast<size_t>(side) * side)}};
        for (int y = 0; y < side; ++y) {
            // Row 0 of the picture is the last one stored. Within a row the bytes come as blue,
            // green, red, so red is at 3 * x + 2.
            const uint8_t* row = d + 40 + (side - 1 - y) * xorStride;  // bottom-up
            for (int x = 0; x < side; ++x)
                img.image.pixels[static_cast<size_t>(y) * side + x] = uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
        }
        // The mask follows the colour rows, one bit per pixel, where 0 means opaque. The check
        // includes the padding bytes.
        const uint8_t* mask = d + 40 + xorStride * side;
        EXPECT_TRUE(std::all_of(mask, mask + andStride * side, [](uint8_t b) { return b == 0; })) << "a pixel is transparent";
        // Images skipped above are missing from the result, so the caller's list of sides fails as
        // well.
        out.push_back(std::move(img));
    }
    return out;
}

TEST(AppIconFile, HoldsFourOpaque24BitImagesMatchingThePngs) {
    const std::vector<IconImage> images = ReadIcon(ReadFile(ResourcesDir / "Lumivex.ico"));
    std::vector<int> sides;
    for (const IconImage& i : images) sides.push_back(i.side);
    // Fixes the order too, so that images[1] below is the 48 x 48 one.
    ASSERT_EQ(sides, (std::vector<int>{256, 48, 32, 16}));

    const Bytes picture = ReadFile(ResourcesDir / "Lumivex48.png");
    EXPECT_EQ(images[1].image.pixels, DecodePng(picture).pixels) << "version dialog picture differs from the 48x48 icon";

    for (const IconImage& i : images) {
        const std::string side = std::to_string(i.side);
        SCOPED_TRACE(side);
        const Image theme = DecodePng(ReadFile(ResourcesDir / "icons/hicolor" / (side + "x" + side) / "apps/lumivex.png"));
        EXPECT_EQ(theme.pixels, i.image.pixels);
        // The picture's colours only, a black frame, and every colour of the picture present.
        const int frame = std::max(1, i.side / 16);
        std::vector<uint32_t> seen;
        for (int y = 0; y < i.side; ++y)
            for (int x = 0; x < i.side; ++x) {
                const uint32_t p = i.image.pixels[static_cast<size_t>(y) * i.side + x];
                if (std::find(seen.begin(), seen.end(), p) == seen.end()) seen.push_back(p);
                if (x < frame || y < frame || x >= i.side - frame || y >= i.side - frame) {
                    EXPECT_EQ(p, 0u) << x << "," << y;
                }
            }
        // Sorted so that the order in which the scan met the colours does not matter. The
        // comparison is exact, so a single blended shade at an edge would fail it.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<uint32_t>{0x000000, 0x0083FF, 0xFFFF6A, 0xFFFFFF}));
    }
}

}  // namespace
}  // namespace lumivex
