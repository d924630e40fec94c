// Test texts as a settings file may hold them.
#pragma once

#include <string>
#include <string_view>

namespace lumivex::test {

// An ASCII text as UTF-16 with its byte-order mark.
inline std::string Utf16(std::string_view ascii, bool bigEndian = false) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

}  // namespace lumivex::test
