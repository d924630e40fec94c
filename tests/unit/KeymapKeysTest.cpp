// The Wayland covers' keys through the keymap the compositor sends: keymaps handed over as the
// compositor does (a file descriptor of the keymap's text), then keys by evdev code.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "wayland/KeymapKeys.h"

namespace lumivex::wayland {
namespace {

constexpr uint32_t kXkbV1 = 1, kNoKeymap = 0;
constexpr uint32_t kEsc = 1, kKeyI = 23, kKeyC = 46, kInsert = 110, kLeft = 105, kDown = 108;

std::string NamedKeymap(const char* layout, const char* variant) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
    xkb_keymap* map = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = map ? xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    std::string s = text ? text : "";
    free(text);
    xkb_keymap_unref(map);
    xkb_context_unref(ctx);
    return s;
}

// A keyboard that puts each key where it likes, as wtype's does: c on evdev's Esc code (1), Esc
// on evdev's C code (46), Ctrl on code 2.
const char* kOwnCodes = R"(xkb_keymap {
xkb_keycodes "own" { minimum = 8; maximum = 255; <K1> = 9; <K2> = 10; <K46> = 54; };
xkb_types "own" { include "complete" };
xkb_compatibility "own" { include "complete" };
xkb_symbols "own" {
  key <K1> { [ c, C ] };
  key <K2> { [ Control_L ] };
  key <K46> { [ Escape ] };
  modifier_map Control { <K2> };
};
};
)";

// Hands `text` over as the compositor does: a file of the text with its ending zero.
int KeymapFd(const std::string& text, uint32_t& size) {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    size = static_cast<uint32_t>(text.size() + 1);
    EXPECT_EQ(write(fd, text.c_str(), size), static_cast<ssize_t>(size));
    return fd;
}

void Give(KeymapKeys& keys, const std::string& text, uint32_t format = kXkbV1) {
    uint32_t size = 0;
    const int fd = KeymapFd(text, size);
    keys.SetKeymap(format, fd, size);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the keymap's descriptor was left open";
}

uint32_t Mask(const std::string& text, const char* modifier) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* map = xkb_keymap_new_from_string(ctx, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    const xkb_mod_index_t i = map ? xkb_keymap_mod_get_index(map, modifier) : XKB_MOD_INVALID;
    xkb_keymap_unref(map);
    xkb_context_unref(ctx);
    return i == XKB_MOD_INVALID ? 0 : 1u << i;
}

TEST(KeymapKeys, KeysAreTheKeymapsKeysymsWhateverTheirCodes) {
    const std::string us = NamedKeymap("us", ""), dvorak = NamedKeymap("us", "dvorak");
    ASSERT_FALSE(us.empty());
    ASSERT_FALSE(dvorak.empty());
    struct Case {
        const char* what;
        std::string keymap;
        uint32_t code, keysym;
    } cases[] = {
        {"us Esc", us, kEsc, XKB_KEY_Escape},
        {"us C", us, kKeyC, XKB_KEY_c},
        {"us Insert", us, kInsert, XKB_KEY_Insert},
        {"us Left", us, kLeft, XKB_KEY_Left},
        {"us Down", us, kDown, XKB_KEY_Down},
        {"dvorak: C's place types j", dvorak, kKeyC, XKB_KEY_j},
        {"dvorak: I's place types c", dvorak, kKeyI, XKB_KEY_c},
        {"dvorak Esc", dvorak, kEsc, XKB_KEY_Escape},
        {"own codes: Esc's code types c", kOwnCodes, kEsc, XKB_KEY_c},
        {"own codes: C's code is Esc", kOwnCodes, kKeyC, XKB_KEY_Escape},
        {"own codes: a code without a key", kOwnCodes, kKeyI, XKB_KEY_NoSymbol},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeymapKeys keys;
        Give(keys, c.keymap);
        ASSERT_TRUE(keys.HasKeymap());
        const KeyMeaning m = keys.Meaning(c.code);
        EXPECT_EQ(m.keysym, c.keysym);
        EXPECT_FALSE(m.ctrl || m.shift || m.alt);
    }
}

// The modifiers are the compositor's modifiers event read through the keymap, not keys seen
// going down (wtype sends Ctrl as a modifiers event alone); Shift gives the key's shifted keysym.
TEST(KeymapKeys, ModifiersComeFromTheModifiersEvent) {
    const std::string us = NamedKeymap("us", "");
    struct Case {
        const char* what;
        std::string keymap;
        const char* modifier;
        bool locked;
        uint32_t code, keysym;
        bool ctrl, shift, alt;
    } cases[] = {
        {"Ctrl", us, XKB_MOD_NAME_CTRL, false, kKeyC, XKB_KEY_c, true, false, false},
        {"Shift", us, XKB_MOD_NAME_SHIFT, false, kKeyC, XKB_KEY_C, false, true, false},
        {"Alt", us, XKB_MOD_NAME_ALT, false, kEsc, XKB_KEY_Escape, false, false, true},
        {"Caps Lock: C, no Shift", us, XKB_MOD_NAME_CAPS, true, kKeyC, XKB_KEY_C, false, false, false},
        {"own codes' Ctrl", kOwnCodes, XKB_MOD_NAME_CTRL, false, kEsc, XKB_KEY_c, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeymapKeys keys;
        Give(keys, c.keymap);
        const uint32_t mask = Mask(c.keymap, c.modifier);
        ASSERT_NE(mask, 0u);
        keys.SetModifiers(c.locked ? 0 : mask, 0, c.locked ? mask : 0, 0);
        const KeyMeaning m = keys.Meaning(c.code);
        EXPECT_EQ(m.keysym, c.keysym);
        EXPECT_EQ(m.ctrl, c.ctrl);
        EXPECT_EQ(m.shift, c.shift);
        EXPECT_EQ(m.alt, c.alt);
        keys.SetModifiers(0, 0, 0, 0);
        EXPECT_FALSE(keys.Meaning(c.code).ctrl);
    }
}

// A keymap that cannot be read leaves none: no key copies or moves, and only the key in Esc's
// place is Esc, so the user can always leave the frozen screen. Each new keymap replaces the last.
TEST(KeymapKeys, AKeymapThatCannotBeReadLeavesOnlyEsc) {
    const std::string us = NamedKeymap("us", ""), dvorak = NamedKeymap("us", "dvorak");
    KeymapKeys keys;
    EXPECT_FALSE(keys.HasKeymap());
    EXPECT_EQ(keys.Meaning(kEsc).keysym, uint32_t{XKB_KEY_Escape});  // before any keymap
    struct Step {
        const char* what;
        std::string keymap;
        uint32_t format;
        bool readable;
        uint32_t atC, atEsc;  // the keysyms at C's and Esc's codes
    } steps[] = {
        {"us", us, kXkbV1, true, XKB_KEY_c, XKB_KEY_Escape},
        {"broken text", "xkb_keymap { this is not a keymap", kXkbV1, false, XKB_KEY_NoSymbol, XKB_KEY_Escape},
        {"dvorak after the broken one", dvorak, kXkbV1, true, XKB_KEY_j, XKB_KEY_Escape},
        {"no_keymap", "", kNoKeymap, false, XKB_KEY_NoSymbol, XKB_KEY_Escape},
        {"own codes", kOwnCodes, kXkbV1, true, XKB_KEY_Escape, XKB_KEY_c},
        {"an unknown format", us, 7, false, XKB_KEY_NoSymbol, XKB_KEY_Escape},
        {"empty text", "", kXkbV1, false, XKB_KEY_NoSymbol, XKB_KEY_Escape},
        {"us again", us, kXkbV1, true, XKB_KEY_c, XKB_KEY_Escape},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        Give(keys, s.keymap, s.format);
        EXPECT_EQ(keys.HasKeymap(), s.readable);
        keys.SetModifiers(Mask(us, XKB_MOD_NAME_CTRL), 0, 0, 0);
        EXPECT_EQ(keys.Meaning(kKeyC).keysym, s.atC);
        EXPECT_EQ(keys.Meaning(kEsc).keysym, s.atEsc);
        EXPECT_EQ(keys.Meaning(kKeyC).ctrl, s.readable);
        keys.SetModifiers(0, 0, 0, 0);
    }
}

// A keymap file without its ending zero is read to its size, never past it.
TEST(KeymapKeys, AKeymapIsReadToItsSize) {
    const std::string us = NamedKeymap("us", "");
    KeymapKeys keys;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    ASSERT_EQ(write(fd, us.c_str(), us.size()), static_cast<ssize_t>(us.size()));
    keys.SetKeymap(kXkbV1, fd, static_cast<uint32_t>(us.size()));
    EXPECT_TRUE(keys.HasKeymap());
    EXPECT_EQ(keys.Meaning(kKeyC).keysym, uint32_t{XKB_KEY_c});
}

}  // namespace
}  // namespace lumivex::wayland
