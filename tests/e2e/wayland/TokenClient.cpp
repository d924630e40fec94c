// Asks the compositor for an activation token, as a launcher does for the program it starts, and
// prints it. No surface and no input serial: what a launcher started from a key binding has.
#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

xdg_activation_v1* activation = nullptr;
std::string token;
bool done = false;

const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        if (!std::strcmp(iface, xdg_activation_v1_interface.name))
            activation = static_cast<xdg_activation_v1*>(wl_registry_bind(r, name, &xdg_activation_v1_interface, 1));
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

const xdg_activation_token_v1_listener kToken = {
    .done = [](void*, xdg_activation_token_v1*, const char* t) {
        token = t;
        done = true;
    },
};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return 1;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (activation == nullptr) {
        std::fprintf(stderr, "no xdg_activation_v1\n");
        return 1;
    }
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &kToken, nullptr);
    xdg_activation_token_v1_set_app_id(request, "lumivex");
    xdg_activation_token_v1_commit(request);
    while (!done && wl_display_dispatch(display) != -1) {
    }
    if (!done) return 1;
    std::printf("%s\n", token.c_str());
    wl_display_disconnect(display);
    return 0;
}
