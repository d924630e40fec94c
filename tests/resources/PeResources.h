// A small reader of the resource section of a PE executable (32- or 64-bit), for checking what the
// build put into Lumivex.exe. Every offset is bounds-checked; a malformed file throws.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivex::pe {

struct PeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A resource type or name: a number, or (for named ones) the name converted to UTF-8.
struct ResourceId {
    bool named = false;
    uint16_t number = 0;
    std::string name;

    static ResourceId Number(uint16_t n) { return {false, n, {}}; }
    static ResourceId Name(std::string s) { return {true, 0, std::move(s)}; }
    bool operator==(const ResourceId&) const = default;
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Every leaf of the resource tree, in directory order. Empty when the file has no resources.
std::vector<Resource> ReadResources(std::span<const uint8_t> file);

// One node of a version record (VS_VERSIONINFO and its children).
struct VersionNode {
    std::string key;              // UTF-8
    uint16_t type = 0;            // 1: text value, 0: binary
    std::vector<uint8_t> value;   // raw bytes of the value
    std::string text;             // for text values: the value up to its terminating NUL, UTF-8
    std::vector<VersionNode> children;
};

VersionNode ParseVersionRecord(std::span<const uint8_t> data);

std::string Utf16ToUtf8(std::span<const uint8_t> littleEndian);

}  // namespace lumivex::pe
