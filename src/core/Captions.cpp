#include "core/Captions.h"

#include <cctype>

namespace lumivex {

namespace {
// Where the mnemonic's "&" is (not one of a "&&" pair, followed by a character); npos if none.
size_t MnemonicAt(std::string_view caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string_view::npos;
}
}  // namespace

std::string WithoutMnemonic(std::string_view caption) {
    const size_t at = MnemonicAt(caption);
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        // "(&X)" goes whole: the letter in brackets is only there to carry the mnemonic.
        if (at != std::string_view::npos && i + 1 == at && caption[i] == '(' && at + 2 < caption.size() &&
            caption[at + 2] == ')') {
            i = at + 2;
            continue;
        }
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

std::string MnemonicOf(std::string_view caption) {
    const size_t at = MnemonicAt(caption);
    if (at == std::string_view::npos) return {};
    const auto c = static_cast<unsigned char>(caption[at + 1]);
    // Only a letter or digit of its own key (a multi-byte character is none).
    if (c >= 0x80 || std::isalnum(c) == 0) return {};
    return std::string(1, static_cast<char>(std::toupper(c)));
}

}  // namespace lumivex
