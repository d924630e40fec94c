/*
 * Sorts the arguments into one CommandLine value in a single pass, by the matching rules of the
 * given style; it only records what was asked, so repeating an option changes nothing except that
 * unknown arguments are listed again.
 */
#include "core/CommandLine.h"

namespace lumivex {

namespace {

bool SameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    // Both strings must end together: "/star" and "/started" each fail against "/start".
    return i == a.size() && b[i] == '\0';
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, OptionStyle style) {
    CommandLine line;
    for (const std::string& arg : args) {
        if (style == OptionStyle::Windows) {
            if (SameIgnoringCase(arg, "/start") || SameIgnoringCase(arg, "-start") || SameIgnoringCase(arg, "--start"))
                line.launch = Launch::Start;
        } else if (arg == "--start") {
            line.launch = Launch::Start;
        } else if (arg == "--help") {
            line.help = true;
        } else {
            line.unknown.push_back(arg);
        }
    }
    return line;
}

}  // namespace lumivex
