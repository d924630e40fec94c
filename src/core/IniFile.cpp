#include "IniFile.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "Texts.h"

namespace lumivex {

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// One line of the file with its own line end, kept byte for byte unless it is the line written.
struct Line {
    std::string text;  // without the line end
    std::string end;   // "\r\n", "\n", "\r" or "" for a last line without one

    // "[name]" gives name; otherwise nullopt.
    std::optional<std::string_view> Section() const {
        std::string_view t = Trim(text);
        if (t.size() < 2 || t.front() != '[') return std::nullopt;
        size_t close = t.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return Trim(t.substr(1, close - 1));
    }
    // "key=value" gives key; comments and other lines give nullopt.
    std::optional<std::string_view> Key() const {
        std::string_view t = Trim(text);
        if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        return Trim(t.substr(0, eq));
    }
    std::string_view Value() const {
        std::string_view t = text;
        return Trim(t.substr(t.find('=') + 1));
    }
};

std::vector<Line> SplitLines(const std::string& data) {
    std::vector<Line> lines;
    size_t i = 0;
    while (i < data.size()) {
        size_t j = data.find_first_of("\r\n", i);
        Line line;
        if (j == std::string::npos) {
            line.text = data.substr(i);
            i = data.size();
        } else {
            line.text = data.substr(i, j - i);
            size_t endLen = (data[j] == '\r' && j + 1 < data.size() && data[j + 1] == '\n') ? 2 : 1;
            line.end = data.substr(j, endLen);
            i = j + endLen;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Where the key lives: index of the section header (or -1) and of the key line (or -1), and the
// index after the section's last non-blank line, where a new key goes.
struct Location {
    int section = -1;
    int key = -1;
    int insertAt = -1;
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location loc;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (auto name = lines[i].Section()) {
            if (loc.section >= 0) break;  // past the (first) matching section
            if (EqualNoCase(*name, section)) {
                loc.section = i;
                loc.insertAt = i + 1;
            }
            continue;
        }
        if (loc.section < 0) continue;
        if (!Trim(lines[i].text).empty()) loc.insertAt = i + 1;
        if (auto k = lines[i].Key(); k && loc.key < 0 && EqualNoCase(*k, key)) loc.key = i;
    }
    return loc;
}

void ReplaceFile(const std::string& path, const std::string& data) {
    const fs::path target = PathOf(path);
    const auto fail = [&] { throw IniFileError(IniWriteErrorMessage(path)); };
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    if (fs::exists(target, ec)) {
        // A file the user made read-only stays unwritten, as it would with an in-place write.
        std::ofstream probe(target, std::ios::binary | std::ios::app);
        if (!probe) fail();
    }
    std::random_device rd;
    fs::path temp = target;
    temp += PathOf(".tmp" + std::to_string(rd()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) fail();
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            fail();
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        fail();
    }
}

}  // namespace

std::string IniWriteErrorMessage(const std::string& path) {
    std::string msg = text::IniWriteError;
    msg.replace(msg.find("%s"), 2, path);
    return msg;
}

std::optional<int32_t> ParseIniInteger(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    int base = 10;
    if (text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    bool negative = false;
    if (base == 10 && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        magnitude = magnitude * base + digit;
        if (magnitude > 0x80000000ULL) return std::nullopt;
    }
    if (negative) return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    if (magnitude > 0x7FFFFFFFULL) return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    std::string data;
    if (!ReadWholeFile(path_, data)) return def;
    std::vector<Line> lines = SplitLines(data);
    Location loc = Find(lines, section, key);
    if (loc.key < 0) return def;
    return ParseIniInteger(lines[loc.key].Value()).value_or(def);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    std::string data;
    ReadWholeFile(path_, data);
    std::vector<Line> lines = SplitLines(data);
    const std::string valueText = std::to_string(value);
    Location loc = Find(lines, section, key);
    if (loc.key >= 0) {
        Line& line = lines[loc.key];
        line.text = std::string(*line.Key()) + "=" + valueText;
    } else {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = "\r\n";
        Line keyLine{std::string(key) + "=" + valueText, "\r\n"};
        if (loc.section >= 0) {
            lines.insert(lines.begin() + loc.insertAt, std::move(keyLine));
        } else {
            if (!lines.empty()) lines.push_back({"", "\r\n"});
            lines.push_back({"[" + std::string(section) + "]", "\r\n"});
            lines.push_back(std::move(keyLine));
        }
    }
    std::string out;
    out.reserve(data.size() + 32);
    for (const Line& l : lines) out += l.text + l.end;
    ReplaceFile(path_, out);
}

}  // namespace lumivex
