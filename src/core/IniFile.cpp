/*
 * Reads and changes INI text directly in its bytes, without building a model of the file. Prepare
 * turns the values asked for into a Scan of distinct sections and keys, and RunScan walks the
 * lines once and notes byte positions in it. Read then cuts the value texts out at those
 * positions, while Plan turns them into edits that Write merges with the untouched bytes. The
 * scanning code is a set of templates over the code unit, and WithUnits picks the instance that
 * fits the encoding Detect found.
 */
#include "core/IniFile.h"

#include <algorithm>

#include "core/Texts.h"

namespace lumivex {

std::string IniWriteErrorMessage(const std::string& path) {
    // The message text must contain "%s"; without it find gives npos and replace throws
    // std::out_of_range.
    std::string msg = text::IniWriteError;
    msg.replace(msg.find("%s"), 2, path);
    return msg;
}

std::optional<int32_t> ParseIniInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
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
    // A sign is accepted for decimal only, so "$-1" is no number. Testing the base first also
    // keeps front() from being called on the empty rest of a lone "$".
    if (base == 10 && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Nothing is left after a lone "$", "+" or "-".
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
        // Stopping here keeps the 64-bit sum from ever overflowing. The limit is one above the
        // largest positive value, because -2147483648 needs that magnitude.
        if (magnitude > 0x80000000ULL) return std::nullopt;
    }
    // Negated in 64 bits, since 2147483648 does not fit an int32_t before the sign is applied.
    if (negative) return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    // Hexadecimal does not wrap to negative numbers: $7FFFFFFF is accepted, $80000000 is not.
    if (magnitude > 0x7FFFFFFFULL) return std::nullopt;
    return static_cast<int32_t>(magnitude);
}

namespace {

// Code units of the text, read alike whatever their width and byte order.
template <size_t W, bool BigEndian>
struct Units {
    static constexpr size_t Width = W;
    // Reads Width bytes at p, so positions must advance in whole units from the start of the text.
    static uint32_t At(const unsigned char* p) {
        if constexpr (W == 1)
            return p[0];
        else if constexpr (BigEndian)
            return uint32_t{p[0]} << 8 | p[1];
        else
            return p[0] | uint32_t{p[1]} << 8;
    }
};

// Folds ASCII letters only; other units, including the bytes of a UTF-8 sequence, have to match
// exactly.
uint32_t Lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
bool Blank(uint32_t c) { return c == ' ' || c == '\t'; }

// UTF-8 to code points; a byte that starts no valid sequence gives U+FFFD.
std::u32string CodePoints(std::string_view utf8) {
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // n is the number of continuation bytes the lead byte announces; 4 marks a byte that
        // cannot lead. E2 82 AC gives n = 2, and cp grows from 0x02 to 0x82 to 0x20AC.
        size_t n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 4;
        char32_t cp = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = n < 4 && i + n < utf8.size();
        for (size_t k = 1; ok && k <= n; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        if (ok && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out += U'\uFFFD';
            // Just one byte is skipped, so a valid character right after a broken sequence is
            // still read.
            ++i;
        } else {
            out += cp;
            i += n + 1;
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A text in the file's code units (bytes, or UTF-16 units).
std::vector<uint32_t> UnitsOf(std::string_view utf8, size_t width) {
    std::vector<uint32_t> out;
    // 8-bit text is not decoded: names are compared byte by byte, whatever the file's 8-bit
    // encoding is.
    if (width == 1) {
        for (char c : utf8) out.push_back(static_cast<unsigned char>(c));
        return out;
    }
    for (char32_t cp : CodePoints(utf8)) {
        if (cp >= 0x10000) {
            // Above 0xFFFF a code point becomes a surrogate pair: U+1F600 leaves 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            out.push_back(0xD800 + ((cp - 0x10000) >> 10));
            out.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out.push_back(cp);
        }
    }
    return out;
}

// A section asked for, and what one pass learnt of it.
struct WantedSection {
    std::vector<uint32_t> name;  // ASCII lowered
    std::string spelling;        // as the first value gave it
    size_t missing = 0;          // its keys not found yet
    bool seen = false;           // its first header was met
    size_t insertAt = 0;         // after its last non-blank line, line end included
};

// A distinct key to look for, and the byte positions the pass found for it. The positions mean
// something only when found is set. The value range excludes surrounding blanks but still includes
// any quotes, whereas textEnd lies after trailing blanks, so that a rewrite replaces them too.
struct WantedKey {
    size_t section = 0;
    std::vector<uint32_t> name;
    std::string spelling;
    std::string text;  // the last text written for it
    bool found = false;
    size_t keyEnd = 0;   // after the key's last non-blank unit
    size_t textEnd = 0;  // where the line's end (or the file) begins
    size_t valueBegin = 0, valueEnd = 0;
};

struct Scan {
    std::vector<WantedSection> sections;
    std::vector<WantedKey> keys;
    // For each value passed in, the index of its entry in keys; values that name the same key
    // share one entry.
    std::vector<size_t> keyOfValue;
    size_t eolBegin = 0, eolLength = 0;  // the file's first line end
};

bool SameName(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) { return a == b; }

std::vector<uint32_t> Lowered(std::vector<uint32_t> v) {
    for (uint32_t& c : v) c = Lower(c);
    return v;
}

// Merges the values into distinct sections and keys, with names folded and in the file's code
// units so that the scan can compare them directly. "[A] x" and "[a] X" become one key that keeps
// the first spelling.
Scan Prepare(const std::vector<IniValue>& values, size_t width) {
    Scan s;
    for (const IniValue& v : values) {
        const std::vector<uint32_t> section = Lowered(UnitsOf(v.section, width));
        size_t si = 0;
        while (si < s.sections.size() && !SameName(s.sections[si].name, section)) ++si;
        if (si == s.sections.size()) {
            WantedSection sec;
            sec.name = section;
            sec.spelling = v.section;
            s.sections.push_back(std::move(sec));
        }
        const std::vector<uint32_t> key = Lowered(UnitsOf(v.key, width));
        size_t ki = 0;
        while (ki < s.keys.size() && !(s.keys[ki].section == si && SameName(s.keys[ki].name, key))) ++ki;
        if (ki == s.keys.size()) {
            WantedKey k;
            k.section = si;
            k.name = key;
            k.spelling = v.key;
            s.keys.push_back(std::move(k));
            ++s.sections[si].missing;
        }
        // Overwritten at each repeat, which is what makes the last text win.
        s.keys[ki].text = v.text;
        s.keyOfValue.push_back(ki);
    }
    return s;
}

template <class U>
bool NameIs(const unsigned char* d, size_t b, size_t e, const std::vector<uint32_t>& name) {
    // Comparing lengths first rules out prefixes and keeps the loop inside [b, e). The name must
    // already be lowered.
    if ((e - b) / U::Width != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i, b += U::Width)
        if (Lower(U::At(d + b)) != name[i]) return false;
    return true;
}

// A line: its text [start, textEnd) and where the next one starts.
struct Line {
    size_t start = 0, textEnd = 0, next = 0;
};

// The line at pos; notes the file's first line end.
template <class U>
Line ReadLine(const unsigned char* d, size_t pos, size_t end, Scan& s) {
    constexpr size_t W = U::Width;
    size_t p = pos;
    uint32_t c = 0;
    while (p < end && (c = U::At(d + p)) != '\n' && c != '\r') p += W;
    // Without a line end, next equals textEnd, which is the end of the text, so the caller's loop
    // finishes.
    Line line{pos, p, p};
    if (p < end) {
        line.next = p + W;
        // CR LF is one line end; taken as two, it would yield an extra blank line and a wrong
        // eolLength.
        if (c == '\r' && line.next < end && U::At(d + line.next) == '\n') line.next += W;
        if (s.eolLength == 0) {
            s.eolBegin = p;
            s.eolLength = line.next - p;
        }
    }
    return line;
}

// The name of a section header starting at t ("[" ... "]"), blanks around it removed, as [nb, ne);
// false when the line has no "]" and so is no header.
template <class U>
bool HeaderName(const unsigned char* d, size_t t, size_t textEnd, size_t& nb, size_t& ne) {
    constexpr size_t W = U::Width;
    // The first "]" closes the name and whatever follows on the line is ignored: "[ Main ] x"
    // gives "Main".
    size_t close = t + W;
    while (close < textEnd && U::At(d + close) != ']') close += W;
    if (close >= textEnd) return false;
    nb = t + W;
    ne = close;
    while (nb < ne && Blank(U::At(d + nb))) nb += W;
    while (ne > nb && Blank(U::At(d + ne - W))) ne -= W;
    return true;
}

// The asked section whose first occurrence a header [nb, ne) opens, else -1.
template <class U>
long OpenSection(const unsigned char* d, size_t nb, size_t ne, size_t next, Scan& s) {
    for (size_t i = 0; i < s.sections.size(); ++i) {
        WantedSection& sec = s.sections[i];
        // A repeated header of a section already seen gives -1, so the keys under it are passed
        // over.
        if (!sec.seen && NameIs<U>(d, nb, ne, sec.name)) {
            sec.seen = true;
            // Starts right after the header line, so a section without any lines still has a place
            // for a new key.
            sec.insertAt = next;
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Takes a "key = value" line of `section` (text from t) when its key is an asked one not found yet.
template <class U>
bool TakeKey(const unsigned char* d, size_t t, size_t textEnd, size_t section, Scan& s) {
    constexpr size_t W = U::Width;
    // The first "=" ends the key, so a value may itself contain "=": "a=b=c" gives key a and value
    // "b=c".
    size_t eq = t;
    while (eq < textEnd && U::At(d + eq) != '=') eq += W;
    if (eq == textEnd) return false;
    size_t ke = eq;
    while (ke > t && Blank(U::At(d + ke - W))) ke -= W;
    for (WantedKey& k : s.keys) {
        // Skipping found keys makes the first occurrence win; a later line with the same key is
        // left alone.
        if (k.found || k.section != section || !NameIs<U>(d, t, ke, k.name)) continue;
        k.found = true;
        k.keyEnd = ke;
        k.textEnd = textEnd;
        size_t vb = eq + W, ve = textEnd;
        while (vb < ve && Blank(U::At(d + vb))) vb += W;
        while (ve > vb && Blank(U::At(d + ve - W))) ve -= W;
        k.valueBegin = vb;
        k.valueEnd = ve;
        --s.sections[section].missing;
        return true;
    }
    return false;
}

// One pass over the lines; stops as soon as every key asked for is found or known to be missing.
template <class U>
void RunScan(const unsigned char* d, size_t begin, size_t end, Scan& s) {
    constexpr size_t W = U::Width;
    // Counts the keys whose fate is open. While a section still lacks a key this stays above 0, so
    // the pass reaches that section's end and insertAt is final wherever Plan uses it.
    size_t pending = s.keys.size();
    long current = -1;  // the asked section whose first occurrence the pass is in
    size_t pos = begin;
    while (pos < end && pending > 0) {
        const Line line = ReadLine<U>(d, pos, end, s);
        pos = line.next;
        size_t t = line.start;
        while (t < line.textEnd && Blank(U::At(d + t))) t += W;
        if (t == line.textEnd) continue;  // blank lines do not move a section's end
        const uint32_t lead = U::At(d + t);
        size_t nb = 0, ne = 0;
        if (lead == '[' && HeaderName<U>(d, t, line.textEnd, nb, ne)) {
            // Leaving the section settles its missing keys, as later sections of the same name do
            // not count. With two keys asked and one found, pending is 1 here and drops to 0,
            // which ends the pass.
            if (current >= 0) pending -= s.sections[current].missing;
            current = OpenSection<U>(d, nb, ne, line.next, s);
            continue;
        }
        if (current < 0) continue;
        WantedSection& sec = s.sections[current];
        // Comments and lines that are no key also move the insertion point, so a new key goes
        // below them.
        sec.insertAt = line.next;
        // A "[" arriving here had no "]": the line belongs to the section but is not tried as a
        // key.
        if (lead == ';' || lead == '[' || sec.missing == 0) continue;
        if (TakeKey<U>(d, t, line.textEnd, static_cast<size_t>(current), s)) --pending;
    }
}

template <class U>
std::string ValueText(const unsigned char* d, size_t b, size_t e) {
    constexpr size_t W = U::Width;
    // Two units are required so that a single quote character is not taken for both ends of a
    // pair. One pair is removed, so a value in doubled quotes keeps the inner ones.
    if (e - b >= 2 * W) {
        const uint32_t first = U::At(d + b);
        if ((first == '"' || first == '\'') && U::At(d + e - W) == first) {
            b += W;
            e -= W;
        }
    }
    if constexpr (W == 1) {
        return std::string(reinterpret_cast<const char*>(d + b), e - b);
    } else {
        std::string out;
        for (size_t i = b; i < e; i += W) {
            char32_t cp = U::At(d + i);
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The extra step over the low half keeps it from being read again.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + W < e) {
                const uint32_t low = U::At(d + i + W);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += W;
                }
            }
            // A surrogate without its partner has no UTF-8 form and is replaced.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = U'\uFFFD';
            AppendUtf8(out, cp);
        }
        return out;
    }
}

}  // namespace

// bytes_ views string_, so string_ must stay declared before it in the class; members are
// initialised in declaration order.
IniText::IniText(std::string bytes) : string_(std::move(bytes)), bytes_(string_) { Detect(); }

// The view is taken from buffer_, not from the parameter, which is null once moved from.
IniText::IniText(std::unique_ptr<char[]> bytes, size_t size) : buffer_(std::move(bytes)), bytes_(buffer_.get(), size) {
    Detect();
}

// Without a byte-order mark the text counts as 8-bit. The marks are skipped through begin_ but
// stay in bytes_, so writing keeps them.
void IniText::Detect() {
    const auto* d = reinterpret_cast<const unsigned char*>(bytes_.data());
    const size_t n = bytes_.size();
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        width_ = 2;
        begin_ = 2;
    } else if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
        width_ = 2;
        bigEndian_ = true;
        begin_ = 2;
    } else if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        begin_ = 3;
    }
    // A UTF-16 mark is itself two bytes, so an even total means whole units after it as well.
    readable_ = n % width_ == 0;
}

namespace {

// Runs the pass for the text's encoding.
template <class F>
void WithUnits(size_t width, bool bigEndian, F&& f) {
    // f receives an empty object whose type carries the encoding. The choice is made once here,
    // not again for each unit read.
    if (width == 1)
        f(Units<1, false>{});
    else if (bigEndian)
        f(Units<2, true>{});
    else
        f(Units<2, false>{});
}

}  // namespace

void IniText::Read(std::vector<IniValue>& values) const {
    // Cleared before anything else, so neither an unreadable file nor a missing key leaves the
    // caller's old text in place.
    for (IniValue& v : values) v.text.clear();
    if (!readable_) return;
    Scan s = Prepare(values, width_);
    const auto* d = reinterpret_cast<const unsigned char*>(bytes_.data());
    WithUnits(width_, bigEndian_, [&](auto units) {
        using U = decltype(units);
        RunScan<U>(d, begin_, bytes_.size(), s);
        for (size_t i = 0; i < values.size(); ++i) {
            const WantedKey& k = s.keys[s.keyOfValue[i]];
            if (k.found) values[i].text = ValueText<U>(d, k.valueBegin, k.valueEnd);
        }
    });
}

std::vector<IniEdit> IniText::Plan(const std::vector<IniValue>& values) const {
    std::vector<IniEdit> edits;
    // No edits for an unreadable file, so Write would hand its bytes on unchanged.
    if (!readable_) return edits;
    Scan s = Prepare(values, width_);
    const auto* d = reinterpret_cast<const unsigned char*>(bytes_.data());
    const size_t end = bytes_.size();
    // Stays true for an empty text or a bare byte-order mark, where there is no last line to
    // finish.
    bool endsWithLineEnd = true;
    WithUnits(width_, bigEndian_, [&](auto units) {
        using U = decltype(units);
        RunScan<U>(d, begin_, end, s);
        if (end > begin_) {
            const uint32_t last = U::At(d + end - U::Width);
            endsWithLineEnd = last == '\r' || last == '\n';
        }
    });

    const auto encode = [&](std::string_view utf8) {
        if (width_ == 1) return std::string(utf8);
        std::string out;
        for (uint32_t u : UnitsOf(utf8, 2)) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += bigEndian_ ? hi : lo;
            out += bigEndian_ ? lo : hi;
        }
        return out;
    };
    // Copied from the file, the line end is already in its encoding and must not go through encode
    // again.
    const std::string eol = s.eolLength ? std::string(bytes_.substr(s.eolBegin, s.eolLength)) : encode("\r\n");
    // The first text put at the very end of a file whose last line has no line end gives it one.
    bool endNeedsLineEnd = !endsWithLineEnd;
    // Used for insertions at the end too. For "[A]", LF, "x=1" with y missing, the text becomes
    // LF, "y=2", LF, so y does not run on from "x=1".
    const auto insert = [&](size_t at, std::string text) {
        if (at == end && endNeedsLineEnd) {
            text = eol + text;
            endNeedsLineEnd = false;
        }
        edits.push_back({at, at, std::move(text)});
    };

    // Found keys are rewritten from the end of the key name: "  Key = old" becomes "  Key=new",
    // with indentation and spelling kept. Keys of sections not seen are left to the loop below.
    for (const WantedKey& k : s.keys) {
        if (k.found)
            edits.push_back({k.keyEnd, k.textEnd, encode("=" + k.text)});
        else if (s.sections[k.section].seen)
            insert(s.sections[k.section].insertAt, encode(k.spelling + "=" + k.text) + eol);
    }
    bool appended = false;
    for (size_t si = 0; si < s.sections.size(); ++si) {
        const WantedSection& sec = s.sections[si];
        if (sec.seen) continue;
        // The leading line end makes the blank line before the section; the first section put into
        // an empty file goes without it.
        std::string text = end > begin_ || appended ? eol : std::string();
        text += encode("[" + sec.spelling + "]") + eol;
        for (const WantedKey& k : s.keys)
            if (k.section == si) text += encode(k.spelling + "=" + k.text) + eol;
        insert(end, std::move(text));
        appended = true;
    }
    // Write needs ascending positions. The sort must be stable because several insertions can
    // share one position, and their order there is the order they appear in the file.
    std::stable_sort(edits.begin(), edits.end(), [](const IniEdit& a, const IniEdit& b) { return a.begin < b.begin; });
    return edits;
}

void IniText::Write(const std::vector<IniValue>& values, const std::function<void(std::string_view)>& sink) const {
    const std::string_view all = bytes_;
    size_t at = 0;
    // Copies the gap before each edit, then its text, and goes on after the replaced range. This
    // relies on edits being sorted and not overlapping. Inserted pieces belong to the plan, so the
    // sink must use or copy them during the call.
    for (const IniEdit& e : Plan(values)) {
        if (e.begin > at) sink(all.substr(at, e.begin - at));
        if (!e.text.empty()) sink(e.text);
        at = e.end;
    }
    if (at < all.size()) sink(all.substr(at));
}

std::string IniText::Written(const std::vector<IniValue>& values) const {
    std::string out;
    // The extra room only saves reallocations; a longer result still fits, as the string grows.
    out.reserve(bytes_.size() + 128);
    Write(values, [&](std::string_view piece) { out += piece; });
    return out;
}

}  // namespace lumivex
