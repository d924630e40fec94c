// Captions as a screen reader should get them: the text without its mnemonic, and the mnemonic's
// letter on its own (what works inside a menu, where no Alt is needed).
#pragma once

#include <string>
#include <string_view>

namespace lumivex {

// The caption without its mnemonic: a Japanese-style "(&S)" goes whole ("スタート(&S)" reads
// "スタート", "設定(&O)..." reads "設定..."), a "&" inside a word goes alone ("&Help" reads "Help"),
// and "&&" stands for a literal "&".
std::string WithoutMnemonic(std::string_view caption);

// The mnemonic's letter in upper case ("S" for "スタート(&S)"); empty when the caption has none.
std::string MnemonicOf(std::string_view caption);

}  // namespace lumivex
