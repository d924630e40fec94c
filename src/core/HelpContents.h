// The manual's contents file, the same one the compiled help is built from (HTML Help's sitemap:
// nested lists of objects with a Name and a Local page), read for a viewer of the program's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

struct HelpTopic {
    std::string name;   // as the contents list shows it
    std::string page;   // the page's file, relative to the contents file
    int depth = 0;      // 0 for the top level, 1 inside its first nested list...
    friend bool operator==(const HelpTopic&, const HelpTopic&) = default;
};

// The topics in the file's order. Objects that are not topics (the site properties) and topics
// without a name or a page are left out; what is not understood is skipped, never thrown.
std::vector<HelpTopic> ParseHelpContents(std::string_view text);

}  // namespace lumivex
