#include "core/Png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace lumivex {
namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far beyond any picture the program shows; keeps a forged header from asking for gigabytes.
constexpr uint32_t MaxSide = 16384;
constexpr uint64_t MaxPixels = uint64_t{1} << 26;
constexpr int BytesPerPixel = 3;
constexpr uint64_t MaxInflateRatio = 1032;

uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

[[noreturn]] void Fail(const std::string& what) { throw PngError("PNG: " + what); }

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
};

Header ReadHeader(std::span<const uint8_t> d) {
    if (d.size() != 13) Fail("IHDR has length " + std::to_string(d.size()) + ", not 13");
    Header h{Read32(&d[0]), Read32(&d[4])};
    if (h.width == 0 || h.height == 0) Fail("image has zero width or height");
    if (h.width > MaxSide || h.height > MaxSide || uint64_t{h.width} * h.height > MaxPixels)
        Fail("image of " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is too large");
    const unsigned depth = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
    if (colour != 2) Fail("colour type " + std::to_string(colour) + " is not supported (only RGB, 2)");
    if (depth != 8) Fail("bit depth " + std::to_string(depth) + " is not supported (only 8)");
    if (compression != 0) Fail("unknown compression method " + std::to_string(compression));
    if (filter != 0) Fail("unknown filter method " + std::to_string(filter));
    if (interlace == 1) Fail("interlaced images are not supported");
    if (interlace != 0) Fail("unknown interlace method " + std::to_string(interlace));
    return h;
}

// Inflates exactly `size` bytes; a stream that ends early, runs on, or is followed by more data
// is refused.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& in, size_t size) {
    if (in.size() > UINT32_MAX || size > UINT32_MAX) Fail("image data is too large");
    z_stream z{};
    if (inflateInit(&z) != Z_OK) Fail("zlib could not start");
    std::vector<uint8_t> out(size);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    bool surplus = false;
    if (rc == Z_BUF_ERROR && z.avail_out == 0) {
        // Every image byte is there but the stream has not ended: one more byte means surplus.
        uint8_t spare[1];
        z.next_out = spare;
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        surplus = z.avail_out == 0;
    }
    const uInt leftIn = z.avail_in;
    const uLong produced = z.total_out;
    const std::string detail = z.msg ? std::string(": ") + z.msg : "";
    inflateEnd(&z);
    if (surplus) Fail("image data holds more bytes than the image needs");
    if (rc == Z_STREAM_END) {
        if (produced < size)
            Fail("image data ends after " + std::to_string(produced) + " of " + std::to_string(size) + " bytes");
        if (leftIn != 0) Fail("data follows the end of the compressed image stream");
        return out;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) Fail("corrupt compressed image data" + detail);
    if (rc == Z_BUF_ERROR) Fail("compressed image data is cut short");
    Fail("zlib error " + std::to_string(rc) + detail);
}

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Undoes the per-line filters in place; `raw` holds height lines of (filter byte + stride bytes).
void Unfilter(std::vector<uint8_t>& raw, size_t stride, uint32_t height) {
    const size_t line = stride + 1;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* cur = raw.data() + y * line + 1;
        const uint8_t* up = y > 0 ? cur - line : nullptr;
        const unsigned type = cur[-1];
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= BytesPerPixel ? cur[i - BytesPerPixel] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= BytesPerPixel ? up[i - BytesPerPixel] : 0;
            int predicted;
            switch (type) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: predicted = Paeth(a, b, c); break;
                default: Fail("line " + std::to_string(y) + " has unknown filter type " + std::to_string(type));
            }
            cur[i] = static_cast<uint8_t>(cur[i] + predicted);
        }
    }
}

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct Chunk {
    std::string name;
    const uint8_t* type;  // the four letters, which the CRC covers with the data
    std::span<const uint8_t> data;
};

// The chunk at pos, its length, letters and CRC checked; pos moves past it.
Chunk NextChunk(std::span<const uint8_t> bytes, size_t& pos) {
    if (bytes.size() - pos < 12) Fail("truncated chunk at offset " + std::to_string(pos));
    const uint32_t length = Read32(&bytes[pos]);
    const uint8_t* type = &bytes[pos + 4];
    Chunk chunk{std::string(reinterpret_cast<const char*>(type), 4), type, {}};
    if (!IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3]))
        Fail("bad chunk type at offset " + std::to_string(pos));
    if (length > 0x7FFFFFFFu || bytes.size() - pos - 12 < length)
        Fail("truncated chunk " + chunk.name + " at offset " + std::to_string(pos));
    chunk.data = bytes.subspan(pos + 8, length);
    const uint32_t stored = Read32(&bytes[pos + 8 + length]);
    if (static_cast<uint32_t>(crc32(0, type, 4 + length)) != stored) Fail("bad CRC in chunk " + chunk.name);
    pos += 12 + size_t{length};
    return chunk;
}

// What the chunks hold for the picture: the header and the IDAT data, joined.
struct Contents {
    Header header;
    std::vector<uint8_t> compressed;
};

// Every chunk after the signature, in the order the format requires.
Contents ReadChunks(std::span<const uint8_t> bytes) {
    Contents out;
    bool haveHeader = false, haveEnd = false;
    enum class Idat { None, Inside, Done } idat = Idat::None;
    size_t pos = sizeof Signature;
    while (pos < bytes.size()) {
        if (haveEnd) Fail("data follows IEND");
        const Chunk chunk = NextChunk(bytes, pos);
        const std::string& name = chunk.name;
        if (!haveHeader && name != "IHDR") Fail("first chunk is " + name + ", not IHDR");
        if (idat == Idat::Inside && name != "IDAT") idat = Idat::Done;
        if (name == "IHDR") {
            if (haveHeader) Fail("second IHDR chunk");
            out.header = ReadHeader(chunk.data);
            haveHeader = true;
        } else if (name == "IDAT") {
            if (idat == Idat::Done) Fail("IDAT chunks are not consecutive");
            idat = Idat::Inside;
            out.compressed.insert(out.compressed.end(), chunk.data.begin(), chunk.data.end());
        } else if (name == "IEND") {
            if (!chunk.data.empty()) Fail("IEND has data");
            haveEnd = true;
        } else if (name == "PLTE") {
            // A suggested palette is allowed for RGB and not needed.
            if (idat != Idat::None) Fail("PLTE after IDAT");
        } else if (!(chunk.type[0] & 0x20)) {
            Fail("unknown critical chunk " + name);
        }
    }
    if (!haveHeader) Fail("no IHDR chunk");
    if (idat == Idat::None) Fail("no IDAT chunk");
    if (!haveEnd) Fail("no IEND chunk (file truncated)");
    return out;
}

// The unfiltered lines (each after its filter byte) as 0xRRGGBB pixels.
Image PixelsOf(const std::vector<uint8_t>& raw, const Header& header, size_t stride) {
    Image image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.pixels.resize(size_t{header.width} * header.height);
    for (uint32_t y = 0; y < header.height; ++y) {
        const uint8_t* line = raw.data() + y * (stride + 1) + 1;
        for (uint32_t x = 0; x < header.width; ++x) {
            const uint8_t* p = line + size_t{x} * BytesPerPixel;
            image.pixels[size_t{y} * header.width + x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
    }
    return image;
}

}  // namespace

Image DecodePng(std::span<const uint8_t> bytes) {
    if (bytes.size() < sizeof Signature || !std::equal(std::begin(Signature), std::end(Signature), bytes.begin()))
        Fail("not a PNG file (bad signature)");
    const Contents contents = ReadChunks(bytes);
    const Header& header = contents.header;

    const size_t stride = size_t{header.width} * BytesPerPixel;
    // Deflate makes at most 1032 bytes of one: a picture larger than its data could ever hold is
    // refused before anything is allocated for it (a few bytes must not cost hundreds of MB).
    const uint64_t needed = uint64_t{stride + 1} * header.height;
    if (needed > uint64_t{contents.compressed.size()} * MaxInflateRatio)
        Fail("image of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
             " needs more data than " + std::to_string(contents.compressed.size()) + " compressed bytes can hold");
    std::vector<uint8_t> raw = Inflate(contents.compressed, (stride + 1) * header.height);
    Unfilter(raw, stride, header.height);
    return PixelsOf(raw, header, stride);
}

}  // namespace lumivex
