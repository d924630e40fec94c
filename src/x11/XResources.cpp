/*
 * Scans the resource text line by line for the font DPI and falls back to the layout's design
 * density.
 */
#include "x11/XResources.h"

#include <charconv>
#include <cmath>

#include "core/Layout.h"

namespace lumivex::x11 {

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}
}  // namespace

int DpiFromXResources(std::string_view resources) {
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        // A last line without a newline leaves an empty view, which ends the loop.
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string_view value = Trim(line.substr(colon + 1));
        double dpi = 0;
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // The negated range also rejects NaN, and "96dpi" fails because rest stops before the end.
        // A bad value ends the search: later lines are not tried.
        if (error != std::errc{} || rest != value.data() + value.size() || !(dpi >= 1 && dpi <= 960)) break;
        return static_cast<int>(std::lround(dpi));
    }
    return layout::DesignDpi;
}

}  // namespace lumivex::x11
