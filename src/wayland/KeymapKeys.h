// The keys of one wl_keyboard as the keymap the compositor sends says they are: a key's keysym
// with the modifiers in effect (xkbcommon), never its raw code, since a virtual keyboard, an
// on-screen one or a Dvorak layout puts C and Esc on codes of its own.
#pragma once

#include <cstdint>
#include <memory>

namespace lumivex::wayland {

struct KeyMeaning {
    uint32_t keysym = 0;  // XKB_KEY_*; XKB_KEY_NoSymbol: none the program knows
    bool ctrl = false, shift = false, alt = false;
};

class KeymapKeys {
public:
    KeymapKeys();
    ~KeymapKeys();
    KeymapKeys(const KeymapKeys&) = delete;
    KeymapKeys& operator=(const KeymapKeys&) = delete;

    // wl_keyboard.keymap: replaces the keymap in use; takes `fd` and closes it. A keymap that
    // cannot be read (another format, no_keymap, a broken text) leaves none.
    void SetKeymap(uint32_t format, int fd, uint32_t size);
    // wl_keyboard.modifiers.
    void SetModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    bool HasKeymap() const;
    // What the key (its evdev code, as wl_keyboard.key reports it) means now. Without a keymap
    // only the key in Esc's place means anything (Esc): no key can be trusted to copy or move, but
    // the user must still be able to leave a frozen screen.
    KeyMeaning Meaning(uint32_t evdevCode) const;

private:
    struct Xkb;
    std::unique_ptr<Xkb> xkb_;
};

}  // namespace lumivex::wayland
