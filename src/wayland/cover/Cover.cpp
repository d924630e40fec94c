#include "wayland/WaylandScreensState.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include "core/Texts.h"

namespace lumivex::wayland {

namespace {

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    s->owner->Configured(*s, static_cast<int>(w), static_cast<int>(h));
}

void LayerClosed(void* data, zwlr_layer_surface_v1*) {
    // Told once the events at hand are handled: an output that goes closes its cover first,
    // and that is no lost cover (its global's removal comes with it).
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->closed = true;
    s->shown = false;
    s->owner->closedPending = true;
}

const zwlr_layer_surface_v1_listener kLayerListener = {.configure = LayerConfigure, .closed = LayerClosed};

// The full-screen toplevel's size comes first, then the configure to acknowledge; 0x0 leaves the
// size to the client (mutter may say so before it has placed the window).
void ToplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->toplevelWidth = w;
    s->toplevelHeight = h;
}

void ToplevelClose(void* data, xdg_toplevel*) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->closed = true;
    s->shown = false;
    s->owner->closedPending = true;
}

const xdg_toplevel_listener kToplevelListener = {
    .configure = ToplevelConfigure,
    // The compositor asks the cover to go (a user's close): a lost cover, as a closed layer surface.
    .close = ToplevelClose,
    .configure_bounds = nullptr,  // version 4 and later; bound at 1
    .wm_capabilities = nullptr,
};

void XdgSurfaceConfigure(void* data, xdg_surface* xs, uint32_t serial) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    xdg_surface_ack_configure(xs, serial);
    s->owner->Configured(*s, s->toplevelWidth, s->toplevelHeight);
}

const xdg_surface_listener kXdgSurfaceListener = {.configure = XdgSurfaceConfigure};

}  // namespace

// The cover's size as the compositor configured it (0: its choice left to us, the output's size
// at its whole scale until it says). The picture is in physical pixels: a whole factor says so
// with the buffer scale, any other needs the viewport to map the whole buffer onto that size. The
// picture is attached once, at the first configure after it is to be shown.
void WaylandScreens::State::Configured(Screen& s, int w, int h) {
    if (s.closed || !s.surface) return;
    const bool given = w > 0 && h > 0;
    const int lw = given ? w : s.viewport ? s.info.width : s.info.pixelWidth / s.integerScale;
    const int lh = given ? h : s.viewport ? s.info.height : s.info.pixelHeight / s.integerScale;
    const bool resized = lw != s.logicalWidth || lh != s.logicalHeight || given != s.configured;
    s.logicalWidth = lw;
    s.logicalHeight = lh;
    s.configured = given;
    if (resized) {
        if (s.viewport)
            wp_viewport_set_destination(s.viewport, lw, lh);
        else
            wl_surface_set_buffer_scale(s.surface, std::max(1, s.info.pixelWidth / std::max(lw, 1)));
        Publish();
    }
    if (!s.revealed) {
        // Made ahead of its picture: nothing attached, so nothing is mapped.
        wl_surface_commit(s.surface);
        return;
    }
    if (s.shown) {
        // A later configure (same output, same picture): acknowledged, applied by the next
        // commit; now only when no frame is under way (one commit per frame), else by the frame
        // that follows it.
        if (!s.frameCallback) wl_surface_commit(s.surface);
        else s.recommit = s.dirty = true;
        return;
    }
    // Attached once: from here until the cover goes, the compositor holds the picture.
    s.image.AttachTo(s.surface);
    wl_surface_damage_buffer(s.surface, 0, 0, s.image.Width(), s.image.Height());
    wl_surface_commit(s.surface);
    s.shown = true;
}

namespace {

// The scale the compositor states for the cover's output (in 120ths): exact where the ratio of
// the mode to a rounded logical size is not, so the pointer's pixel follows it.
void FractionalPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    const double stated = scale / 120.0;
    if (s->info.statedScale == stated || !ExplainsLayout(s->info, stated)) return;
    s->info.statedScale = stated;
    s->owner->Publish();
}

const wp_fractional_scale_v1_listener kFractionalListener = {.preferred_scale = FractionalPreferredScale};

}  // namespace

// One output's cover surface, configured by the compositor but showing nothing until revealed:
// on the overlay layer where there is layer shell, else a full-screen toplevel on its output.
void WaylandScreens::State::MakeCover(Screen& s) {
    s.shown = s.closed = s.configured = s.revealed = false;
    s.logicalWidth = s.logicalHeight = 0;
    s.toplevelWidth = s.toplevelHeight = 0;
    s.surface = wl_compositor_create_surface(compositor);
    if (viewporter && NeedsViewport(s.info)) s.viewport = wp_viewporter_get_viewport(viewporter, s.surface);
    if (s.viewport && fractionalScales) {
        s.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales, s.surface);
        wp_fractional_scale_v1_add_listener(s.fractional, &kFractionalListener, &s);
    }
    if (layerShell) {
        s.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell, s.surface, s.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                        "lumivex");
        zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
        zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                      ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    } else {
        // A compositor without layer shell (mutter) gives a newly mapped window the keyboard.
        s.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, s.surface);
        xdg_surface_add_listener(s.xdgSurface, &kXdgSurfaceListener, &s);
        s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
        xdg_toplevel_add_listener(s.toplevel, &kToplevelListener, &s);
        xdg_toplevel_set_title(s.toplevel, text::CoverCaption);
        xdg_toplevel_set_app_id(s.toplevel, "lumivex");
        xdg_toplevel_set_fullscreen(s.toplevel, s.output);
    }
    // The band's strips first, the overlay last: it stays above them.
    s.strips.resize(4);
    for (Layer& l : s.strips) MakeLayer(s, l);
    MakeLayer(s, s.overlay);
    s.wantOverlay = s.drawnOverlay = {};
    s.wantBands.clear();
    s.drawnBands.clear();
    s.drawnVersion = ~uint64_t(0);
    s.dirty = false;
    // No buffer: the compositor configures it and maps nothing.
    wl_surface_commit(s.surface);
}

// From now on the cover shows its picture: at once where it is configured, else at its configure.
void WaylandScreens::State::Reveal(Screen& s) {
    s.inCover = s.revealed = true;
    if (s.configured || s.logicalWidth > 0) Configured(s, s.configured ? s.logicalWidth : 0, s.configured ? s.logicalHeight : 0);
}

bool WaylandScreens::ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) {
    State& st = *s_;
    if (!st.CanCover()) {
        problem = CaptureProblem::NoLayerShell;
        return false;
    }
    if (!st.subcompositor) {
        problem = CaptureProblem::NoSurfaces;
        return false;
    }
    if (std::none_of(st.screens.begin(), st.screens.end(), [](const auto& s) { return bool(s->image); })) {
        problem = CaptureProblem::LayoutChanged;
        return false;
    }
    // Covers made ahead (PrepareCover) for an output whose picture is the size they were made for
    // are kept: the compositor has configured them already. Any other goes.
    for (auto& s : st.screens)
        if (s->surface && (s->revealed || s->closed || !s->image || s->image.Width() != s->info.pixelWidth))
            st.DestroyCover(*s);
    st.pointerScreen = nullptr;
    ReleaseKeys();  // the cover takes the keyboard from here
    st.onEvent = std::move(onEvent);
    for (auto& sp : st.screens) {
        State::Screen& s = *sp;
        if (!s.image) continue;  // came after the capture
        if (!s.surface) st.MakeCover(s);
        st.Reveal(s);
    }
    if (!st.WaitFor([this] { return Covered(); }, kAnswerTimeoutMs)) {
        HideCover();
        problem = CaptureProblem::CoverNotShown;
        return false;
    }
    wl_display_flush(st.display);
    return true;
}

void WaylandScreens::PrepareCover() {
    State& st = *s_;
    // Made and configured while the portal works, so the configure's round trip (12-40 ms on
    // KWin) does not fall between the portal's answer and the frozen screen.
    if (!st.CanCover() || !st.subcompositor) return;
    for (auto& s : st.screens)
        if (!s->surface && s->info.pixelWidth > 0) st.MakeCover(*s);
    wl_display_flush(st.display);
}

bool WaylandScreens::Covered() const {
    bool any = false;
    for (const auto& s : s_->screens) {
        if (!s->inCover) continue;
        if (!s->shown || s->closed) return false;
        any = true;
    }
    return any;
}

// Sway 1.7 gives the keyboard to no one when the cover that had it goes with its output, and Esc
// would reach nothing: each cover left asks for it again, with its next frame.
void WaylandScreens::State::RegainKeyboard() {
    for (auto& o : screens)
        if (o->inCover && o->layer) {
            zwlr_layer_surface_v1_set_keyboard_interactivity(o->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
            o->recommit = o->dirty = true;
            if (!o->frameCallback) Draw(*o);
        }
}

void DestroyRoleSurface(wl_surface*& surface, zwlr_layer_surface_v1*& layer, xdg_surface*& xs, xdg_toplevel*& toplevel) {
    Drop(layer, zwlr_layer_surface_v1_destroy);
    Drop(toplevel, xdg_toplevel_destroy);
    Drop(xs, xdg_surface_destroy);
    Drop(surface, wl_surface_destroy);
}

void WaylandScreens::State::DestroyCover(Screen& s) {
    if (s.frameCallback) wl_callback_destroy(s.frameCallback);
    s.frameCallback = nullptr;
    s.overlay.Destroy();
    for (Layer& l : s.strips) l.Destroy();
    s.strips.clear();
    if (s.viewport) wp_viewport_destroy(s.viewport);
    if (s.fractional) wp_fractional_scale_v1_destroy(s.fractional);
    s.viewport = nullptr;
    s.fractional = nullptr;
    DestroyRoleSurface(s.surface, s.layer, s.xdgSurface, s.toplevel);
    s.shown = s.configured = s.revealed = false;
    s.inCover = false;
    s.dirty = s.recommit = false;
    s.uncovered.clear();
}

// The covers that show a picture go; those made ahead of it stay for it.
void WaylandScreens::State::HideShown() {
    for (auto& s : screens)
        if (s->revealed) DestroyCover(*s);
    pointerScreen = nullptr;
    wl_display_flush(display);
}

void WaylandScreens::HideCover() {
    State& st = *s_;
    for (auto& s : st.screens) st.DestroyCover(*s);
    st.pointerScreen = nullptr;
    wl_display_flush(st.display);
}

}  // namespace lumivex::wayland
