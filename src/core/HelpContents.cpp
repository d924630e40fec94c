/*
 * Scans HTML-like text once from left to right, tag by tag, and collects topics without building a
 * tree. The state carried between tags is the count of open lists, which gives the depth, and the
 * topic being filled. An opening object tag resets that topic, its param tags fill it, and the
 * closing tag stores it if it is complete. The helpers above the parser pull attribute values out
 * of a tag and decode them.
 */
#include "core/HelpContents.h"

#include <algorithm>
#include <cctype>

namespace lumivex {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

// The value of attribute `name` inside a tag's text (quoted or not); empty when absent.
std::string Attribute(std::string_view tag, std::string_view name) {
    // The search runs on a lowered copy, so name must be passed in lower case. The copy has the
    // same length as tag, so positions found in it also hold in tag, which keeps the value's own
    // case.
    const std::string lower = LowerCopy(tag);
    size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        // A match counts as an attribute if a blank precedes it and "=" follows, so "name" is not
        // found inside "filename=".
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(lower[at - 1]));
        size_t p = at + name.size();
        while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (!starts || p >= lower.size() || lower[p] != '=') {
            at += name.size();
            continue;
        }
        ++p;
        while (p < lower.size() && std::isspace(static_cast<unsigned char>(lower[p]))) ++p;
        if (p >= tag.size()) return {};
        if (tag[p] == '"' || tag[p] == '\'') {
            const size_t end = tag.find(tag[p], p + 1);
            return std::string(tag.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1));
        }
        size_t end = p;
        while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end])) && tag[end] != '>') ++end;
        return std::string(tag.substr(p, end - p));
    }
    return {};
}

// The few character references a contents file uses.
std::string Unescape(std::string s) {
    // "&amp;" comes last: "&amp;lt;" must become "&lt;", not "<".
    static const std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities)
        for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

std::vector<HelpTopic> ParseHelpContents(std::string_view text) {
    std::vector<HelpTopic> topics;
    int lists = 0;
    bool inTopic = false;
    HelpTopic topic;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const size_t end = text.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        size_t nameEnd = 0;
        while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd]))) ++nameEnd;
        const std::string name = LowerCopy(tag.substr(0, nameEnd));
        if (name == "ul") {
            ++lists;
        } else if (name == "/ul") {
            // A stray closing tag leaves the count at 0 instead of making later depths wrong.
            lists = std::max(0, lists - 1);
        } else if (name == "object") {
            inTopic = LowerCopy(Attribute(tag, "type")) == "text/sitemap";
            topic = {};
            topic.depth = std::max(0, lists - 1);
        } else if (name == "/object") {
            if (inTopic && !topic.name.empty() && !topic.page.empty()) topics.push_back(topic);
            inTopic = false;
        } else if (name == "param" && inTopic) {
            const std::string param = LowerCopy(Attribute(tag, "name"));
            if (param == "name") topic.name = Unescape(Attribute(tag, "value"));
            else if (param == "local") topic.page = Unescape(Attribute(tag, "value"));
        }
    }
    return topics;
}

}  // namespace lumivex
