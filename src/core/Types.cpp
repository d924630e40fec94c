#include "core/Types.h"

#include <charconv>

namespace lumivex {

std::string CoordText(int32_t x, int32_t y) {
    // Runs on every mouse move: no locale, no allocation beyond the result.
    char buf[32];
    char* p = std::to_chars(buf, buf + 12, x).ptr;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, buf + sizeof buf, y).ptr;
    return std::string(buf, p);
}

}  // namespace lumivex
