// The tests' pointer and keyboard on a compositor without input devices: a virtual pointer and a
// virtual keyboard, driven by lines on stdin. Each command is answered with "ok N" once the
// compositor has handled it (a round trip), so a test waits on that instead of sleeping. Its
// keymap is xkb's for the layout and variant given as arguments (none: "us"): key codes are evdev
// codes, and what they type is what that layout puts there (with "us" "dvorak", 23 is c).
//   move X Y W H   absolute motion to X/W, Y/H of the whole layout
//   down B | up B  button B (evdev code, BTN_LEFT = 272)
//   key K          press and release evdev key K (Esc = 1)
//   chord M K      press M, press and release K, release M (M = 0: none)
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* pointers = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;

const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        if (!std::strcmp(iface, wl_seat_interface.name) && !seat)
            seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
        else if (!std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
            pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        else if (!std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
            keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

uint32_t Now() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The layout's keymap for the virtual keyboard, handed over in a memfd as the protocol wants; its
// state, kept here as a keyboard's would be.
xkb_state* keyState = nullptr;

bool SendKeymap(zwp_virtual_keyboard_v1* kb, const char* layout, const char* variant) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
    xkb_keymap* map = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = map ? xkb_keymap_get_as_string(map, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (!text) return false;
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("lumivex-keymap", MFD_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    if (ok) zwp_virtual_keyboard_v1_keymap(kb, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<uint32_t>(size));
    if (fd >= 0) close(fd);
    free(text);
    keyState = xkb_state_new(map);
    xkb_keymap_unref(map);
    xkb_context_unref(ctx);
    return ok && keyState;
}

// A key, and the modifiers it changes: the compositor takes a virtual keyboard's modifiers only
// from its modifiers request, as a client reads them only from the modifiers event.
void Key(zwp_virtual_keyboard_v1* kb, uint32_t key, bool down) {
    zwp_virtual_keyboard_v1_key(kb, Now(), key, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (xkb_state_update_key(keyState, key + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP) & XKB_STATE_MODS_EFFECTIVE)
        zwp_virtual_keyboard_v1_modifiers(kb, xkb_state_serialize_mods(keyState, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(keyState, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(keyState, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(keyState, XKB_STATE_LAYOUT_EFFECTIVE));
}

}  // namespace

int main(int argc, char** argv) {
    const char* layout = argc > 1 ? argv[1] : "us";
    const char* variant = argc > 2 ? argv[2] : "";
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        std::puts("error no display");
        return 2;
    }
    wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
    wl_display_roundtrip(d);
    if (!seat || !pointers || !keyboards) {
        std::puts("error no virtual input");
        return 3;
    }
    zwlr_virtual_pointer_v1* ptr = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
    zwp_virtual_keyboard_v1* kb = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
    if (!SendKeymap(kb, layout, variant)) {
        std::puts("error no keymap");
        return 4;
    }
    wl_display_roundtrip(d);
    std::puts("ready");
    std::fflush(stdout);

    int n = 0;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string cmd;
        uint32_t a = 0, b = 0, w = 0, h = 0;
        in >> cmd >> a >> b >> w >> h;
        if (cmd == "move") {
            zwlr_virtual_pointer_v1_motion_absolute(ptr, Now(), a, b, w, h);
            zwlr_virtual_pointer_v1_frame(ptr);
        } else if (cmd == "down" || cmd == "up") {
            zwlr_virtual_pointer_v1_button(ptr, Now(), a, cmd == "down" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                                         : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(ptr);
        } else if (cmd == "key") {
            Key(kb, a, true);
            Key(kb, a, false);
        } else if (cmd == "chord") {
            if (a) Key(kb, a, true);
            Key(kb, b, true);
            Key(kb, b, false);
            if (a) Key(kb, a, false);
        }
        if (wl_display_roundtrip(d) < 0) return 5;
        std::printf("ok %d\n", ++n);
        std::fflush(stdout);
    }
    wl_display_disconnect(d);
    return 0;
}
