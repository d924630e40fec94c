// The settings file's text, whatever its bytes: reading never fails; a written value reads back;
// a key not written keeps its text; the bytes outside the edits survive in order, and an edit
// only replaces what follows a key on its own line; a second write of the same values changes
// nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/IniFile.h"

namespace {

using namespace lumivex;

// Names as the program and its users write them (no blanks at the ends, no "=" or "]").
const char* const kSections[] = {"Form", "Setting", "form", "SETTING", "Other", "", "a b", "日本"};
const char* const kKeys[] = {"Left", "Top", "Dposx", "Dposy", "LEFT", "k", "", "x y", "値"};

void Check(bool ok) {
    if (!ok) std::abort();
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const auto pick = [&](const auto& names) { return std::string(in.PickValueInArray(names)); };
    std::vector<IniValue> asked, written;
    for (size_t n = in.ConsumeIntegralInRange<size_t>(1, 6); n > 0; --n) asked.push_back({pick(kSections), pick(kKeys), {}});
    for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 5); n > 0; --n)
        written.push_back({pick(kSections), pick(kKeys), std::to_string(in.ConsumeIntegral<int32_t>())});
    const std::string file = in.ConsumeRemainingBytesAsString();

    const IniText text(file);
    std::vector<IniValue> before = asked;
    text.Read(before);
    if (!text.Readable()) return 0;

    const size_t unit = text.Utf16() ? 2 : 1;
    const bool bigEndian = unit == 2 && static_cast<unsigned char>(file[0]) == 0xFE;
    const auto unitAt = [&](size_t i) {
        const auto b = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(file[k])); };
        return unit == 1 ? b(i) : bigEndian ? b(i) << 8 | b(i + 1) : b(i) | b(i + 1) << 8;
    };
    std::string rebuilt;
    size_t at = 0;
    for (const IniEdit& e : text.Plan(written)) {
        Check(e.begin >= at && e.end >= e.begin && e.end <= file.size());
        for (size_t i = e.begin; i < e.end; i += unit) Check(unitAt(i) != '\r' && unitAt(i) != '\n');
        rebuilt += file.substr(at, e.begin - at);
        rebuilt += e.text;
        at = e.end;
    }
    rebuilt += file.substr(at);
    const std::string out = text.Written(written);
    Check(out == rebuilt);

    const IniText after(out);
    Check(after.Readable());
    std::vector<IniValue> read = asked;
    after.Read(read);
    for (size_t i = 0; i < asked.size(); ++i) {
        const std::string* expected = &before[i].text;
        for (const IniValue& w : written)
            if (SameName(w.section, asked[i].section) && SameName(w.key, asked[i].key)) expected = &w.text;
        Check(read[i].text == *expected);
    }
    Check(after.Written(written) == out);
    return 0;
}
