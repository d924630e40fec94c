/*
 * Takes the keyboard before any cover is shown, through a transparent one-pixel surface on the
 * overlay layer or, without layer shell, in a small window. CatchKeys creates the surface and
 * commits it empty; the configure handlers then acknowledge and attach the pixel, which maps it.
 * ShowCover calls ReleaseKeys before revealing the covers, and the callback stored here is
 * replaced by the cover's own.
 */
#include "wayland/WaylandScreensState.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include "core/Texts.h"

namespace lumivex::wayland {

namespace {

// The acknowledgement has to precede the commit that answers it. The configured size is ignored,
// since CatchKeys asked for exactly 1 x 1.
void CatcherLayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    st->catcherPixel.AttachTo(st->catcher);
    wl_surface_damage_buffer(st->catcher, 0, 0, 1, 1);
    wl_surface_commit(st->catcher);
}

// Taken away by the compositor: keys then go elsewhere until the cover takes them.
void CatcherLayerClosed(void*, zwlr_layer_surface_v1*) {}

const zwlr_layer_surface_v1_listener kCatcherListener = {.configure = CatcherLayerConfigure,
    .closed = CatcherLayerClosed};

void CatcherXdgConfigure(void* data, xdg_surface* xs, uint32_t serial) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    xdg_surface_ack_configure(xs, serial);
    st->catcherPixel.AttachTo(st->catcher);
    wl_surface_damage_buffer(st->catcher, 0, 0, 1, 1);
    wl_surface_commit(st->catcher);
}

const xdg_surface_listener kCatcherXdgListener = {.configure = CatcherXdgConfigure};

// Its size is its pixel's; asked to close, it stays: the keys are needed until the cover has them.
void CatcherToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}

void CatcherToplevelClose(void*, xdg_toplevel*) {}

// The null handlers are for events newer than the bound version 1; libwayland aborts on a null
// handler, so binding a higher version means filling them first.
const xdg_toplevel_listener kCatcherToplevelListener = {.configure = CatcherToplevelConfigure,
    .close = CatcherToplevelClose, .configure_bounds = nullptr, .wm_capabilities = nullptr};

}  // namespace

// True means the catcher was requested, not that it has the keyboard: nothing here waits for the
// configure.
bool WaylandScreens::CatchKeys(std::function<void(const CoverEvent&)> onEvent) {
    State& st = *s_;
    if (!st.CanCover() || st.screens.empty()) return false;
    // A second call keeps the existing catcher and its first callback; the new onEvent is dropped.
    if (st.catcher) return true;
    if (!st.catcherPixel && !st.catcherPixel.Shape(st.shm, WL_SHM_FORMAT_ARGB8888, 1, 1, 4)) return false;
    st.catcherPixel.Pixels()[0] = 0;  // fully transparent; written before any attach
    st.onEvent = std::move(onEvent);
    st.catcher = wl_compositor_create_surface(st.compositor);
    wl_region* none = wl_compositor_create_region(st.compositor);
    wl_surface_set_input_region(st.catcher, none);  // the pointer goes where it goes
    // The surface took a copy of the region's contents, so the region can go at once.
    wl_region_destroy(none);
    if (st.layerShell) {
        // A null output leaves the choice of screen to the compositor.
        st.catcherLayer = zwlr_layer_shell_v1_get_layer_surface(st.layerShell, st.catcher, nullptr,
                                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lumivex-keys");
        zwlr_layer_surface_v1_add_listener(st.catcherLayer, &kCatcherListener, &st);
        zwlr_layer_surface_v1_set_anchor(st.catcherLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        // A size of 0 is allowed only between two opposite anchored edges, as on the covers;
        // anchored top left, both sides must be given.
        zwlr_layer_surface_v1_set_size(st.catcherLayer, 1, 1);
        zwlr_layer_surface_v1_set_exclusive_zone(st.catcherLayer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(st.catcherLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else {
        // A window of its own: mutter gives a newly mapped window the keyboard.
        st.catcherXdg = xdg_wm_base_get_xdg_surface(st.wmBase, st.catcher);
        xdg_surface_add_listener(st.catcherXdg, &kCatcherXdgListener, &st);
        st.catcherToplevel = xdg_surface_get_toplevel(st.catcherXdg);
        xdg_toplevel_add_listener(st.catcherToplevel, &kCatcherToplevelListener, &st);
        xdg_toplevel_set_title(st.catcherToplevel, text::KeyCatcherCaption);
        xdg_toplevel_set_app_id(st.catcherToplevel, "lumivex");
    }
    // Committed without a buffer, because attaching one before the first configure is a protocol
    // error; this commit is what brings that configure.
    wl_surface_commit(st.catcher);
    wl_display_flush(st.display);
    return true;
}

// Only the surface and its role objects go. catcherPixel stays, so a later CatchKeys finds its
// buffer ready and skips Shape.
void WaylandScreens::ReleaseKeys() {
    State& st = *s_;
    DestroyRoleSurface(st.catcher, st.catcherLayer, st.catcherXdg, st.catcherToplevel);
    wl_display_flush(st.display);
}

}  // namespace lumivex::wayland
