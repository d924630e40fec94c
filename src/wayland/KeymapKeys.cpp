#include "wayland/KeymapKeys.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace lumivex::wayland {

namespace {

constexpr uint32_t kEvdevEsc = 1;
// xkb keycodes are the evdev codes + 8 (the X server's offset, which keymaps keep).
constexpr uint32_t kXkbOffset = 8;
// WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, without the protocol's header.
constexpr uint32_t kFormatXkbV1 = 1;

}  // namespace

struct KeymapKeys::Xkb {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    ~Xkb() {
        Drop();
        if (context) xkb_context_unref(context);
    }
    void Drop() {
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        state = nullptr;
        keymap = nullptr;
    }
};

KeymapKeys::KeymapKeys() : xkb_(std::make_unique<Xkb>()) {
    xkb_->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // A broken keymap is said once below, not in xkbcommon's many lines.
    if (xkb_->context) xkb_context_set_log_level(xkb_->context, XKB_LOG_LEVEL_CRITICAL);
}

KeymapKeys::~KeymapKeys() = default;

void KeymapKeys::SetKeymap(uint32_t format, int fd, uint32_t size) {
    // The old keymap no longer tells what the keys are, whatever comes of the new one.
    xkb_->Drop();
    if (format == kFormatXkbV1 && size > 0 && xkb_->context) {
        // Private: from version 7 on the compositor may hand a read-only shared mapping.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            const char* chars = static_cast<const char*>(text);
            xkb_->keymap = xkb_keymap_new_from_buffer(xkb_->context, chars, strnlen(chars, size),
                                                      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
        }
        if (xkb_->keymap) xkb_->state = xkb_state_new(xkb_->keymap);
        if (!xkb_->state) xkb_->Drop();
    }
    if (fd >= 0) close(fd);
    if (!xkb_->state)
        std::fprintf(stderr, "lumivex: the keyboard's keymap (format %u) cannot be read: only the key in Esc's place works\n",
                     format);
}

void KeymapKeys::SetModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    if (xkb_->state) xkb_state_update_mask(xkb_->state, depressed, latched, locked, 0, 0, group);
}

bool KeymapKeys::HasKeymap() const { return xkb_->state != nullptr; }

KeyMeaning KeymapKeys::Meaning(uint32_t evdevCode) const {
    KeyMeaning m;
    if (!xkb_->state) {
        if (evdevCode == kEvdevEsc) m.keysym = XKB_KEY_Escape;
        return m;
    }
    m.keysym = xkb_state_key_get_one_sym(xkb_->state, evdevCode + kXkbOffset);
    const auto active = [&](const char* name) {
        return xkb_state_mod_name_is_active(xkb_->state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    m.ctrl = active(XKB_MOD_NAME_CTRL);
    m.shift = active(XKB_MOD_NAME_SHIFT);
    m.alt = active(XKB_MOD_NAME_ALT);
    return m;
}

}  // namespace lumivex::wayland
