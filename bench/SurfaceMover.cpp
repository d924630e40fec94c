// The floor of a pointer move on a wlroots compositor: a minimal client that covers the first
// output with a layer surface and, on every pointer motion, moves a small subsurface of the
// overlay's colour to the pointer + (10, 10) with one commit. Prints "ready" once shown.
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "ShmPicture.h"
#include "core/Layout.h"

namespace {

// Builds a two-surface tree, a full-output cover with a small panel as its subsurface, and then
// lets pointer events drive it. main binds the globals, prepares both surfaces and waits for the
// first configure, which paints the cover and sets `configured`. After that the dispatch loop does
// nothing but call the listeners, and MoveTo answers each pointer position. The listeners carry no
// user data, so all of them share these file-level pointers, which main must fill before any event
// uses them.
wl_compositor* compositor = nullptr;
wl_subcompositor* subcompositor = nullptr;
wl_shm* shm = nullptr;
wl_seat* seat = nullptr;
wl_output* output = nullptr;
zwlr_layer_shell_v1* layers = nullptr;
wp_viewporter* viewporter = nullptr;
wl_surface* cover = nullptr;
wl_surface* panel = nullptr;
wl_subsurface* panelSub = nullptr;
wp_viewport* coverView = nullptr;
bool configured = false;

// Each call makes a new buffer, so it is called once per surface and not on a move.
wl_buffer* Solid(int w, int h, uint32_t rgb) {
    return lumivex::bench::ShmPicture(shm, w, h, [rgb](int, int) { return rgb; });
}

// Only the first seat and the first output are bound; the later ones are passed over by the null
// tests.
const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        if (!std::strcmp(iface, wl_compositor_interface.name))
            compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        else if (!std::strcmp(iface, wl_subcompositor_interface.name))
            subcompositor = static_cast<wl_subcompositor*>(wl_registry_bind(r, name, &wl_subcompositor_interface, 1));
        else if (!std::strcmp(iface, wl_shm_interface.name))
            shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (!std::strcmp(iface, wl_seat_interface.name) && !seat)
            seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 4));
        else if (!std::strcmp(iface, wl_output_interface.name) && !output)
            output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1));
        else if (!std::strcmp(iface, zwlr_layer_shell_v1_interface.name))
            layers = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
        else if (!std::strcmp(iface, wp_viewporter_interface.name))
            viewporter = static_cast<wp_viewporter*>(wl_registry_bind(r, name, &wp_viewporter_interface, 1));
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

// A subsurface's position takes effect when its parent is committed, so the commit goes to the
// cover and the panel needs none. The fixed-point position loses its fraction: x 100.75 becomes
// 100, and the panel lands at 110.
void MoveTo(wl_fixed_t x, wl_fixed_t y) {
    wl_subsurface_set_position(panelSub, wl_fixed_to_int(x) + 10, wl_fixed_to_int(y) + 10);
    wl_surface_commit(cover);
}

// The seat, and so its pointer, is version 4. The events from frame onwards begin at version 5 or
// later and are not sent, which is why their entries may be null. An enter moves the panel as
// well, so it is right before the first motion.
const wl_pointer_listener kPointer = {
    .enter = [](void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) { MoveTo(x, y); },
    .leave = [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    .motion = [](void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) { MoveTo(x, y); },
    .button = [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = nullptr,
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION  // libwayland 1.22 and later (Debian 13)
    .axis_relative_direction = nullptr,
#endif
};

const zwlr_layer_surface_v1_listener kLayer = {
    .configure = [](void*, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t w, uint32_t h) {
        zwlr_layer_surface_v1_ack_configure(l, serial);
        // The first configure alone sets the size and the picture; later ones are just
        // acknowledged and committed.
        if (!configured) {
            // The viewport stretches a single pixel over the whole surface, so no buffer of the
            // output's size is needed. The damage below is in buffer pixels, hence 1 x 1.
            wp_viewport_set_destination(coverView, static_cast<int32_t>(w), static_cast<int32_t>(h));
            wl_surface_attach(cover, Solid(1, 1, 0x404040), 0, 0);
            wl_surface_damage_buffer(cover, 0, 0, 1, 1);
        }
        wl_surface_commit(cover);
        configured = true;
    },
    .closed = [](void*, zwlr_layer_surface_v1*) { std::exit(0); },
};

}  // namespace

// Exit codes: 2 without a display, 3 when a global is missing, 4 when the connection fails before
// the cover is configured, 0 when it ends later.
int main() {
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return 2;
    wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
    // One round trip is enough here: only the globals are needed, and the cover's size comes with
    // its configure.
    wl_display_roundtrip(d);
    if (!compositor || !subcompositor || !shm || !seat || !output || !layers || !viewporter) return 3;
    cover = wl_compositor_create_surface(compositor);
    coverView = wp_viewporter_get_viewport(viewporter, cover);
    panel = wl_compositor_create_surface(compositor);
    panelSub = wl_subcompositor_get_subsurface(subcompositor, panel, cover);
    wl_region* none = wl_compositor_create_region(compositor);
    // An empty input region sends the pointer through the panel to the cover. Otherwise a pointer
    // over the panel would report positions relative to the panel, and MoveTo would misplace it.
    wl_surface_set_input_region(panel, none);
    wl_region_destroy(none);
    // The mask keeps the three colour bytes; ShmPicture sets the top byte itself.
    wl_surface_attach(panel, Solid(40, 17, lumivex::layout::PposColour & 0xFFFFFF), 0, 0);
    // A subsurface starts synchronised, so this content is held back until the cover is committed
    // and both appear together.
    wl_surface_commit(panel);
    zwlr_layer_surface_v1* layer =
        zwlr_layer_shell_v1_get_layer_surface(layers, cover, output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lumivex-mover");
    zwlr_layer_surface_v1_add_listener(layer, &kLayer, nullptr);
    // Anchored to all four edges with no size set, so the configure event brings the width and
    // height that the viewport needs.
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    // Commits no buffer yet; this asks for the configure that the loop below waits for.
    wl_surface_commit(cover);
    wl_pointer_add_listener(wl_seat_get_pointer(seat), &kPointer, nullptr);
    while (!configured)
        if (wl_display_dispatch(d) < 0) return 4;
    // The compositor has processed the painted cover's commit before "ready" is printed.
    wl_display_roundtrip(d);
    std::printf("ready\n");
    std::fflush(stdout);
    // Dispatch also flushes, so the commit made by MoveTo leaves on the next pass, before the wait
    // for more events.
    while (wl_display_dispatch(d) >= 0) {
    }
    return 0;
}
