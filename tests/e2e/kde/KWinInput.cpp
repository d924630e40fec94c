// The tests' pointer and keyboard on KWin: its org_kde_kwin_fake_input, driven by lines on stdin.
// Each command is answered "ok N" once KWin has handled it (a round trip), or "error WHY".
//   move X Y          the pointer to (X, Y) of the workspace, in logical units (decimals allowed)
//   down B | up B     button B (evdev code, BTN_LEFT = 272)
//   key K             press and release evdev key K (Esc = 1)
//   keydown K | keyup K   one half of a key, e.g. a modifier held (Shift 42, Ctrl 29, Alt 56)
//   chord M K         press M, press and release K, release M
// Prints "ready" once bound, or "error WHY" and exits non-zero.
//
// KWin 5.27 grants this to a process only through an application desktop file (in
// $XDG_DATA_HOME/applications or the system's; one added while KWin runs counts) that lists it,
//   X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
// and whose Exec line's first word, resolved to a real path, is the process's /proc/PID/exe
// (measured: an absolute path or a link to the binary works, arguments after it are ignored; a
// bare name found on PATH and a copy of the binary elsewhere are refused). The first such file
// found is the one read: one file per program, listing everything it needs.
// and takes its input only after `authenticate` (5.27 grants that without asking).
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

org_kde_kwin_fake_input* fake = nullptr;

const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
        if (!std::strcmp(iface, org_kde_kwin_fake_input_interface.name) && version >= 4)
            fake = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4));
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

int main() {
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        std::puts("error no display");
        return 2;
    }
    wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
    wl_display_roundtrip(d);
    if (!fake) {
        std::puts("error no org_kde_kwin_fake_input (is the executable in a desktop file that lists it?)");
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(fake, "Lumivex tests", "end-to-end tests");
    wl_display_roundtrip(d);
    std::puts("ready");
    std::fflush(stdout);

    int n = 0;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        double x = 0, y = 0;
        uint32_t a = 0, b = 0;
        if (cmd == "move" && (in >> x >> y)) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        } else if ((cmd == "down" || cmd == "up") && (in >> a)) {
            org_kde_kwin_fake_input_button(fake, a, cmd == "down" ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (cmd == "key" && (in >> a)) {
            org_kde_kwin_fake_input_keyboard_key(fake, a, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(fake, a, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if ((cmd == "keydown" || cmd == "keyup") && (in >> a)) {
            org_kde_kwin_fake_input_keyboard_key(fake, a, cmd == "keydown" ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if (cmd == "chord" && (in >> a >> b)) {
            org_kde_kwin_fake_input_keyboard_key(fake, a, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(fake, b, WL_KEYBOARD_KEY_STATE_PRESSED);
            org_kde_kwin_fake_input_keyboard_key(fake, b, WL_KEYBOARD_KEY_STATE_RELEASED);
            org_kde_kwin_fake_input_keyboard_key(fake, a, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else {
            std::printf("error unknown %s\n", line.c_str());
            std::fflush(stdout);
            continue;
        }
        if (wl_display_roundtrip(d) < 0) {
            std::puts("error connection lost");
            return 5;
        }
        std::printf("ok %d\n", ++n);
        std::fflush(stdout);
    }
    wl_display_disconnect(d);
    return 0;
}
