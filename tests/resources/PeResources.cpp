/*
 * Turns the bytes of a PE file into a flat list of its resources, and the bytes of a version
 * resource into a tree of nodes. ReadResources follows the headers to the section table and the
 * resource directory, then hands both to a ResourceWalker, which descends exactly three levels:
 * type, name, language. Offsets within the tree count from its root, but a leaf gives its data as
 * an image address that has to be mapped through the sections. ParseVersionRecord is a separate
 * entry point for the data of one resource already extracted. Malformed input ends in a PeError.
 */
#include "PeResources.h"

#include <algorithm>

namespace lumivex::pe {
namespace {

struct Reader {
    std::span<const uint8_t> bytes;

    // Subtracts only once at is known to be inside, so a huge n cannot wrap a sum and pass. Four
    // bytes at offset 8 of 10 fail because 10 - 8 is 2.
    void Need(size_t at, size_t n, const char* what) const {
        if (at > bytes.size() || bytes.size() - at < n) throw PeError(std::string("file too short for ") + what);
    }
    uint16_t U16(size_t at) const {
        Need(at, 2, "a 16-bit field");
        return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    uint32_t U32(size_t at) const {
        Need(at, 4, "a 32-bit field");
        return uint32_t{U16(at)} | uint32_t{U16(at + 2)} << 16;
    }
};

// Maps a range of image addresses to a range of the file. size is the extent in memory and
// fileSize the extent on disk; either can be the larger.
struct Section {
    uint32_t rva, size, fileOffset, fileSize;
};

class ResourceWalker {
public:
    // root_ is computed by FileOffset, which reads sections_, so sections_ must stay declared
    // before root_.
    ResourceWalker(Reader r, std::vector<Section> sections, uint32_t rootRva)
        : r_(r), sections_(std::move(sections)), root_(FileOffset(rootRva)) {}

    std::vector<Resource> Walk() {
        std::vector<Resource> out;
        for (const auto& [type, typeDir] : Entries(root_, true))
            for (const auto& [name, nameDir] : Entries(typeDir, true))
                for (const auto& [lang, leaf] : Entries(nameDir, false)) {
                    if (lang.named) throw PeError("named resource language");
                    // A leaf begins with the data's image address and its size.
                    const uint32_t rva = r_.U32(leaf), size = r_.U32(leaf + 4);
                    const size_t at = FileOffset(rva);
                    r_.Need(at, size, "resource data");
                    out.push_back({type, name, lang.number,
                                   std::vector<uint8_t>(r_.bytes.begin() + at, r_.bytes.begin() + at + size)});
                }
        return out;
    }

private:
    // With rva 0x3000, size 0x500, fileOffset 0x1400 and fileSize 0x200, address 0x3010 gives
    // 0x1410, while 0x3300 exists only in memory and throws.
    size_t FileOffset(uint32_t rva) const {
        for (const Section& s : sections_)
            if (rva >= s.rva && rva - s.rva < std::max(s.size, s.fileSize)) {
                if (rva - s.rva >= s.fileSize) throw PeError("resource lies in uninitialised data");
                return size_t{s.fileOffset} + (rva - s.rva);
            }
        throw PeError("address outside every section");
    }

    // Entries of the directory at file offset `dir`: (id, file offset of the subdirectory or leaf).
    std::vector<std::pair<ResourceId, size_t>> Entries(size_t dir, bool wantDirectories) {
        // Counts directories read over the walker's whole life, not nesting depth, which bounds
        // the work a crafted or damaged tree can cause.
        if (++depthGuard_ > 100000) throw PeError("resource tree too large");
        // Named and numbered entries are counted separately but follow one another in the same
        // 8-byte layout, so one loop reads both.
        const size_t count = size_t{r_.U16(dir + 12)} + r_.U16(dir + 14);
        std::vector<std::pair<ResourceId, size_t>> out;
        for (size_t i = 0; i < count; ++i) {
            const size_t e = dir + 16 + 8 * i;
            const uint32_t nameField = r_.U32(e), target = r_.U32(e + 4);
            ResourceId id;
            // A set top bit makes the rest an offset from root_ to a UTF-16 string with a leading
            // length in 16-bit units, hence 2 * len.
            if (nameField & 0x80000000u) {
                const size_t s = root_ + (nameField & 0x7FFFFFFFu);
                const size_t len = r_.U16(s);
                r_.Need(s + 2, 2 * len, "a resource name");
                id = ResourceId::Name(Utf16ToUtf8(r_.bytes.subspan(s + 2, 2 * len)));
            } else {
                id = ResourceId::Number(static_cast<uint16_t>(nameField));
            }
            const bool isDir = (target & 0x80000000u) != 0;
            if (isDir != wantDirectories) throw PeError("resource tree of unexpected depth");
            const size_t child = root_ + (target & 0x7FFFFFFFu);
            // A subdirectory must lie after its parent, so offsets grow along a path and cannot
            // lead back.
            if (child <= dir && isDir) throw PeError("resource directory loops");
            out.emplace_back(std::move(id), child);
        }
        return out;
    }

    Reader r_;
    std::vector<Section> sections_;
    size_t root_;
    size_t depthGuard_ = 0;
};

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// A node is three 16-bit fields (length, value length, type), a zero-terminated UTF-16 key, an
// optional value and then child nodes, with padding to 4 bytes between them. The length covers the
// children too, so nodeEnd is the limit passed down to them.
VersionNode ParseNode(const Reader& r, size_t at, size_t end) {
    const size_t length = r.U16(at);
    if (length < 6 || at + length > end) throw PeError("version node length out of range");
    const size_t nodeEnd = at + length;
    VersionNode node;
    const uint16_t valueLength = r.U16(at + 2);
    node.type = r.U16(at + 4);
    size_t p = at + 6;
    const size_t keyStart = p;
    while (true) {
        if (p + 2 > nodeEnd) throw PeError("version key not terminated");
        if (r.U16(p) == 0) break;
        p += 2;
    }
    node.key = Utf16ToUtf8(r.bytes.subspan(keyStart, p - keyStart));
    p = Align4(p + 2);
    const size_t valueBytes = node.type == 1 ? size_t{valueLength} * 2 : valueLength;
    if (valueBytes > 0) {
        if (p + valueBytes > nodeEnd) throw PeError("version value out of range");
        node.value.assign(r.bytes.begin() + p, r.bytes.begin() + p + valueBytes);
        if (node.type == 1) {
            size_t n = 0;
            while (n + 1 < valueBytes && (node.value[n] | node.value[n + 1]) != 0) n += 2;
            node.text = Utf16ToUtf8(std::span(node.value).first(n));
        }
        p = Align4(p + valueBytes);
    }
    // ParseNode must run before the child's length is used to advance: it rejects lengths under 6,
    // so p moves forward each round. Fewer than 6 leftover bytes cannot hold a header and end the
    // loop.
    while (p + 6 <= nodeEnd) {
        VersionNode child = ParseNode(r, p, nodeEnd);
        p = Align4(p + r.U16(p));
        node.children.push_back(std::move(child));
    }
    return node;
}

}  // namespace

std::string Utf16ToUtf8(std::span<const uint8_t> le) {
    std::string out;
    for (size_t i = 0; i + 1 < le.size(); i += 2) {
        uint32_t c = static_cast<uint32_t>(le[i] | le[i + 1] << 8);
        // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600, and the
        // extra step skips the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < le.size()) {
            const uint32_t low = static_cast<uint32_t>(le[i + 2] | le[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<Resource> ReadResources(std::span<const uint8_t> file) {
    const Reader r{file};
    if (r.U16(0) != 0x5A4D) throw PeError("no MZ header");
    const size_t pe = r.U32(0x3C);
    if (r.U32(pe) != 0x00004550) throw PeError("no PE signature");
    const size_t coff = pe + 4;
    const size_t sectionCount = r.U16(coff + 2);
    const size_t optionalSize = r.U16(coff + 16);
    const size_t opt = coff + 20;
    const uint16_t magic = r.U16(opt);
    size_t dirs;
    // The 64-bit header is 16 bytes longer ahead of the data directories. In both forms their
    // count is the 4 bytes just before them.
    if (magic == 0x10B)
        dirs = opt + 96;
    else if (magic == 0x20B)
        dirs = opt + 112;
    else
        throw PeError("unknown optional header");
    const uint32_t dirCount = r.U32(dirs - 4);
    // Resources are directory 2, at 2 * 8 = 16 bytes in. A file without them is valid and gives an
    // empty list.
    if (dirCount <= 2 || dirs + 16 + 8 > opt + optionalSize) return {};
    const uint32_t resourceRva = r.U32(dirs + 16);
    if (resourceRva == 0) return {};

    std::vector<Section> sections;
    const size_t table = opt + optionalSize;
    for (size_t i = 0; i < sectionCount; ++i) {
        const size_t s = table + 40 * i;
        // The header stores each size before its address or offset, so the reads are reordered to
        // suit Section.
        sections.push_back({r.U32(s + 12), r.U32(s + 8), r.U32(s + 20), r.U32(s + 16)});
    }
    return ResourceWalker(r, std::move(sections), resourceRva).Walk();
}

VersionNode ParseVersionRecord(std::span<const uint8_t> data) {
    const Reader r{data};
    return ParseNode(r, 0, data.size());
}

}  // namespace lumivex::pe
