// Captions as a screen reader gets them: without the mnemonic, and the mnemonic's letter.
#include <gtest/gtest.h>

#include "core/Captions.h"
#include "core/Texts.h"

namespace lumivex {
namespace {

TEST(Captions, TheMnemonicGoesAndItsLetterIsKnown) {
    struct Case {
        const char* caption;
        const char* name;
        const char* letter;
    } cases[] = {
        {text::StartButton, "スタート", "S"},
        {text::MenuSetting, "設定...", "O"},
        {text::ButtonCancel, "キャンセル", "C"},
        {"OK(&o)", "OK", "O"},
        {"&Help", "Help", "H"},
        {"Save &As", "Save As", "A"},
        {"R&&D (&R)", "R&D ", "R"},
        {"R&&D", "R&D", ""},
        {"(&)", "()", ""},    // a "&" with nothing to mark
        {"end&", "end", ""},  // a trailing "&" marks nothing either
        {"(&S) first", " first", "S"},
        {"(&SS)", "(SS)", "S"},  // not the bracketed form: only the "&" goes
        {"&戻る", "戻る", ""},   // no key of its own
        {"", "", ""},
        {text::HelpBack, text::HelpBack, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(WithoutMnemonic(c.caption), c.name);
        EXPECT_EQ(MnemonicOf(c.caption), c.letter);
    }
}

}  // namespace
}  // namespace lumivex
