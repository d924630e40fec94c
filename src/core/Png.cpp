#include "core/Png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace lumivex {
namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far beyond any picture the program shows; keeps a forged header from asking for gigabytes.
constexpr uint32_t MaxSide = 16384;
constexpr uint64_t MaxPixels = uint64_t{1} << 26;
constexpr uint64_t MaxInflateRatio = 1032;

uint32_t Read32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

[[noreturn]] void Fail(const std::string& what) { throw PngError("PNG: " + what); }

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    size_t BytesPerPixel() const { return alpha ? 4 : 3; }
    size_t Stride() const { return size_t{width} * BytesPerPixel(); }
};

Header ReadHeader(std::span<const uint8_t> d) {
    if (d.size() != 13) Fail("IHDR has length " + std::to_string(d.size()) + ", not 13");
    Header h{Read32(&d[0]), Read32(&d[4])};
    if (h.width == 0 || h.height == 0) Fail("image has zero width or height");
    if (h.width > MaxSide || h.height > MaxSide || uint64_t{h.width} * h.height > MaxPixels)
        Fail("image of " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is too large");
    const unsigned depth = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
    if (colour != 2 && colour != 6)
        Fail("colour type " + std::to_string(colour) + " is not supported (only RGB, 2, and RGBA, 6)");
    if (depth != 8) Fail("bit depth " + std::to_string(depth) + " is not supported (only 8)");
    if (compression != 0) Fail("unknown compression method " + std::to_string(compression));
    if (filter != 0) Fail("unknown filter method " + std::to_string(filter));
    if (interlace == 1) Fail("interlaced images are not supported");
    if (interlace != 0) Fail("unknown interlace method " + std::to_string(interlace));
    h.alpha = colour == 6;
    return h;
}

// The image data's lines one at a time, inflated from the joined IDAT data into a buffer of one
// line: exactly `lines` lines of `line` bytes; a stream that ends early, runs on, or is followed by
// more data is refused.
class LineInflater {
public:
    LineInflater(const std::vector<uint8_t>& in, size_t line, uint32_t lines) : line_(line), lines_(lines) {
        if (in.size() > UINT32_MAX || line > UINT32_MAX) Fail("image data is too large");
        if (inflateInit(&z_) != Z_OK) Fail("zlib could not start");
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
    }
    ~LineInflater() { inflateEnd(&z_); }
    LineInflater(const LineInflater&) = delete;
    LineInflater& operator=(const LineInflater&) = delete;

    // The next line into `out` (line bytes).
    void Next(uint8_t* out) {
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(line_);
        int rc = Z_OK;
        while (z_.avail_out > 0 && rc == Z_OK) rc = inflate(&z_, Z_NO_FLUSH);
        if (z_.avail_out == 0) {
            ended_ = rc == Z_STREAM_END;
            return;
        }
        if (rc == Z_STREAM_END)
            Fail("image data ends after " + std::to_string(z_.total_out) + " of " +
                 std::to_string(uint64_t{line_} * lines_) + " bytes");
        Refuse(rc);
    }
    // After the last line: the stream must end there, with nothing after it.
    void Finish() {
        if (!ended_) {
            uint8_t spare[1];
            z_.next_out = spare;
            z_.avail_out = 1;
            int rc = Z_OK;
            while (z_.avail_out > 0 && rc == Z_OK) rc = inflate(&z_, Z_NO_FLUSH);
            if (z_.avail_out == 0) Fail("image data holds more bytes than the image needs");
            if (rc != Z_STREAM_END) Refuse(rc);
        }
        if (z_.avail_in != 0) Fail("data follows the end of the compressed image stream");
    }

private:
    [[noreturn]] void Refuse(int rc) {
        const std::string detail = z_.msg ? std::string(": ") + z_.msg : "";
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) Fail("corrupt compressed image data" + detail);
        if (rc == Z_BUF_ERROR) Fail("compressed image data is cut short");
        Fail("zlib error " + std::to_string(rc) + detail);
    }

    z_stream z_{};
    size_t line_;
    uint32_t lines_;
    bool ended_ = false;
};

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Undoes line y's filter in place: `cur` is the line after its filter byte, `up` the line above
// (unfiltered; zeros for the first), `bpp` bytes a pixel.
void Unfilter(unsigned type, uint8_t* cur, const uint8_t* up, size_t stride, size_t bpp, uint32_t y) {
    switch (type) {
        case 0: return;
        case 1:
            for (size_t i = bpp; i < stride; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - bpp]);
            return;
        case 2:
            for (size_t i = 0; i < stride; ++i) cur[i] = static_cast<uint8_t>(cur[i] + up[i]);
            return;
        case 3:
            for (size_t i = 0; i < bpp && i < stride; ++i) cur[i] = static_cast<uint8_t>(cur[i] + up[i] / 2);
            for (size_t i = bpp; i < stride; ++i) cur[i] = static_cast<uint8_t>(cur[i] + (cur[i - bpp] + up[i]) / 2);
            return;
        case 4:
            for (size_t i = 0; i < bpp && i < stride; ++i) cur[i] = static_cast<uint8_t>(cur[i] + up[i]);
            for (size_t i = bpp; i < stride; ++i) cur[i] = static_cast<uint8_t>(cur[i] + Paeth(cur[i - bpp], up[i], up[i - bpp]));
            return;
        default: Fail("line " + std::to_string(y) + " has unknown filter type " + std::to_string(type));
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

}  // namespace

void DecodePngRows(std::span<const uint8_t> bytes, const std::function<void(const PngSize&)>& begin,
                   const std::function<void(int y, const uint32_t* row)>& row, const WholeInflate& inflateWhole) {
    if (bytes.size() < sizeof Signature || !std::equal(std::begin(Signature), std::end(Signature), bytes.begin()))
        Fail("not a PNG file (bad signature)");
    const Contents contents = ReadChunks(bytes);
    const Header& header = contents.header;
    const size_t stride = header.Stride(), bpp = header.BytesPerPixel();
    // Deflate makes at most 1032 bytes of one: a picture larger than its data could ever hold is
    // refused before anything is allocated for it (a few bytes must not cost hundreds of MB).
    const uint64_t needed = uint64_t{stride + 1} * header.height;
    if (needed > uint64_t{contents.compressed.size()} * MaxInflateRatio)
        Fail("image of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
             " needs more data than " + std::to_string(contents.compressed.size()) + " compressed bytes can hold");
    begin(PngSize{static_cast<int>(header.width), static_cast<int>(header.height), header.alpha});
    // Inflated at once by the caller's inflater, or line by line here: then two lines (each with
    // its filter byte) and one row of pixels are all a picture of any height needs.
    uint8_t* whole = nullptr;
    if (inflateWhole) {
        whole = inflateWhole(contents.compressed, static_cast<size_t>(needed));
        if (!whole) Fail("corrupt compressed image data (it does not inflate to the image's " + std::to_string(needed) + " bytes)");
    }
    std::vector<uint8_t> lines(2 * (stride + 1), 0);
    uint8_t* cur = lines.data();
    uint8_t* up = lines.data() + stride + 1;
    std::vector<uint32_t> pixels(header.width);
    std::optional<LineInflater> inflater;
    if (!whole) inflater.emplace(contents.compressed, stride + 1, header.height);
    for (uint32_t y = 0; y < header.height; ++y) {
        if (whole) {
            cur = whole + y * (stride + 1);
            up = y ? cur - (stride + 1) : lines.data();  // above the first line: zeros
        } else {
            inflater->Next(cur);
        }
        Unfilter(cur[0], cur + 1, up + 1, stride, bpp, y);
        const uint8_t* p = cur + 1;
        if (header.alpha) {
            for (uint32_t x = 0; x < header.width; ++x, p += 4)
                pixels[x] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        } else {
            for (uint32_t x = 0; x < header.width; ++x, p += 3)
                pixels[x] = 0xFF000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
        row(static_cast<int>(y), pixels.data());
        std::swap(cur, up);
    }
    if (inflater) inflater->Finish();
}

Image DecodePng(std::span<const uint8_t> bytes) {
    Image image;
    bool alpha = false;
    DecodePngRows(
        bytes,
        [&](const PngSize& size) {
            image.width = size.width;
            image.height = size.height;
            alpha = size.alpha;
            image.pixels.resize(static_cast<size_t>(size.width) * static_cast<size_t>(size.height));
        },
        [&](int y, const uint32_t* row) {
            uint32_t* to = image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width);
            if (alpha) std::copy(row, row + image.width, to);
            else
                for (int x = 0; x < image.width; ++x) to[x] = row[x] & 0xFFFFFFu;
        });
    return image;
}

}  // namespace lumivex
