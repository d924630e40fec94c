#include "wayland/WaylandScreensState.h"

#include "viewporter-client-protocol.h"

#include <cstring>

#include "core/Picture.h"

namespace lumivex::wayland {

void Layer::Destroy() {
    Drop(viewport, wp_viewport_destroy);
    Drop(subsurface, wl_subsurface_destroy);
    Drop(surface, wl_surface_destroy);
    mapped = false;
    // Destroying our handles of buffers still held leaves them valid for the compositor.
    pool.clear();
    area = {};
}

namespace {

void FrameDone(void* data, wl_callback* cb, uint32_t) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    wl_callback_destroy(cb);
    s->frameCallback = nullptr;
    if (s->dirty) s->owner->Draw(*s);
}

const wl_callback_listener kFrameDone = {.done = FrameDone};

// Physical pixels per logical unit of a covered output.
double CoverScale(const WaylandScreens::State::Screen& s) {
    if (s.info.statedScale > 0) return s.info.statedScale;
    return double(s.image.Width()) / std::max(s.logicalWidth, 1);
}

}  // namespace

int GridOf(const WaylandScreens::State::Screen& s) {
    if (s.viewport || s.logicalWidth <= 0) return 1;
    return std::max(1, s.image.Width() / s.logicalWidth);
}

namespace {

// How the cover maps its picture onto its surface.
CoverGrid GridOfCover(const WaylandScreens::State::Screen& s) {
    CoverGrid grid{s.image.Width(), s.image.Height(), GridOf(s), 0};
    if (s.viewport) grid.viewScale = CoverScale(s);
    return grid;
}

// The layer's pixels `px` (g's size): the picture under g with the bands inverted in it and, when
// asked, the overlay's pixels where it lies.
void FillLayer(const WaylandScreens::State::Screen& s, const Rect& g, uint32_t* px, bool withOverlay) {
    const int w = g.Width(), h = g.Height();
    const auto* picture = reinterpret_cast<const uint8_t*>(s.image.Pixels());
    for (int y = 0; y < h; ++y)
        std::memcpy(px + static_cast<size_t>(y) * w, picture + static_cast<size_t>(g.Top + y) * s.image.Stride() + static_cast<size_t>(g.Left) * 4,
                    static_cast<size_t>(w) * 4);
    const PixelBuffer part{reinterpret_cast<uint8_t*>(px), w, h, w * 4};
    for (const Rect& band : s.wantBands) InvertDottedOutline(part, {g.Left, g.Top}, band);
    if (withOverlay && !s.wantOverlay.Empty()) {
        const Rect o = s.wantOverlay;
        const Rect in = Intersection(o, g);
        for (int y = in.Top; y < in.Bottom; ++y)
            std::memcpy(px + static_cast<size_t>(y - g.Top) * w + (in.Left - g.Left),
                        s.overlayPixels.data() + static_cast<size_t>(y - o.Top) * o.Width() + (in.Left - o.Left),
                        static_cast<size_t>(std::max(in.Width(), 0)) * 4);
    }
}

}  // namespace

void WaylandScreens::State::MakeLayer(Screen& s, Layer& l) {
    l.surface = wl_compositor_create_surface(compositor);
    l.subsurface = wl_subcompositor_get_subsurface(subcompositor, l.surface, s.surface);
    // Synchronised (the default): its changes show with the cover's next commit, all in one frame.
    wl_region* none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(l.surface, none);
    wl_region_destroy(none);
    if (s.viewport && viewporter) l.viewport = wp_viewporter_get_viewport(viewporter, l.surface);
}

// Not used on this way: the pictures stay as captured while shown (see SetLayers).
void WaylandScreens::Repaint(size_t, int, int, int, int) {}

void WaylandScreens::SetLayers(size_t i, const Layers& layers) {
    if (i >= s_->screens.size()) return;
    State::Screen& s = *s_->screens[i];
    if (!s.inCover) return;
    const bool overlayNew = layers.overlay != s.wantOverlay || layers.overlayVersion != s.wantVersion;
    if (overlayNew) {
        s.wantOverlay = layers.overlay;
        s.wantVersion = layers.overlayVersion;
        const size_t n = layers.overlay.Empty() || layers.overlayPixels == nullptr
                             ? 0
                             : static_cast<size_t>(layers.overlay.Width()) * static_cast<size_t>(layers.overlay.Height());
        if (n == 0) s.wantOverlay = {};
        s.overlayPixels.assign(layers.overlayPixels, layers.overlayPixels + n);
    }
    const bool bandsNew = layers.bands != s.wantBands;
    if (bandsNew) s.wantBands = layers.bands;
    if (!overlayNew && !bandsNew) return;
    s.dirty = true;
    // One commit per frame: while the compositor has not shown the last one, the wish waits.
    if (!s.frameCallback) s_->Draw(s);
}

// Fills a layer's next buffer with the picture under `area` (physical pixels of the output, grown
// to whole logical units so it sits exactly), the band's dots over it and, for the overlay, its
// pixels on top; attaches it and places the layer. false when no buffer is free yet.
// Takes a layer off the screen: what it showed is the picture's again.
void WaylandScreens::State::UnmapLayer(Screen& s, Layer& l) {
    if (!l.mapped) return;
    wl_surface_attach(l.surface, nullptr, 0, 0);
    wl_surface_commit(l.surface);
    l.mapped = false;
    s.uncovered.push_back(l.area);
    l.area = {};
}

// A buffer of the layer's pool the compositor does not hold, made when none is free (up to the
// pool's limit: null beyond it).
ShmBuffer* WaylandScreens::State::FreeBuffer(Screen& s, Layer& l) {
    for (auto& p : l.pool)
        if (!p->Held()) return p.get();
    if (l.pool.size() >= kPoolLimit) return nullptr;
    l.pool.push_back(std::make_unique<ShmBuffer>());
    ShmBuffer* b = l.pool.back().get();
    b->OnRelease([this, &s] {
        if (s.dirty && !s.frameCallback) Draw(s);
    });
    return b;
}

bool WaylandScreens::State::DrawLayer(Screen& s, Layer& l, const Rect& want, bool withOverlay) {
    const Rect area = Intersection(want, {0, 0, s.image.Width(), s.image.Height()});
    if (area.Empty()) {
        UnmapLayer(s, l);
        return true;
    }
    const CoverGrid grid = GridOfCover(s);
    const Rect g = LayerArea(grid, area);
    if (g.Empty()) return true;
    ShmBuffer* b = FreeBuffer(s, l);
    if (!b) return false;
    const int w = g.Width(), h = g.Height();
    if (!b->Shape(shm, WL_SHM_FORMAT_XRGB8888, w, h, w * 4, true)) return false;
    FillLayer(s, g, b->Pixels(), withOverlay);
    b->AttachTo(l.surface);
    wl_surface_damage_buffer(l.surface, 0, 0, w, h);
    const LayerPlace place = PlaceLayer(grid, g);
    if (l.viewport) wp_viewport_set_destination(l.viewport, place.width, place.height);
    else wl_surface_set_buffer_scale(l.surface, grid.bufferScale);
    wl_subsurface_set_position(l.subsurface, place.x, place.y);
    wl_surface_commit(l.surface);
    l.mapped = true;
    if (l.area != g && !l.area.Empty()) s.uncovered.push_back(l.area);
    l.area = g;
    return true;
}

// One frame of output s: the layers that changed get new buffers, then one commit of the cover
// applies them all together and asks when the next may come.
void WaylandScreens::State::Draw(Screen& s) {
    if (!s.inCover || !s.shown || !s.surface) return;
    s.dirty = false;
    bool changed = s.recommit, deferred = false;
    s.recommit = false;
    const bool bandsNew = s.wantBands != s.drawnBands;
    if (bandsNew) {
        std::vector<Rect> strips;
        for (const Rect& band : s.wantBands) {
            const OutlineStrips o = OutlineOf(band);
            for (int i = 0; i < o.count; ++i) strips.push_back(o.strips[i]);
        }
        while (s.strips.size() < strips.size()) {
            s.strips.emplace_back();
            MakeLayer(s, s.strips.back());
            wl_subsurface_place_below(s.strips.back().subsurface, s.overlay.surface);
        }
        bool all = true;
        for (size_t i = 0; i < s.strips.size(); ++i) {
            const bool drawn = DrawLayer(s, s.strips[i], i < strips.size() ? strips[i] : Rect{}, false);
            all = drawn && all;
            changed = drawn || changed;
        }
        if (all) s.drawnBands = s.wantBands;
        else deferred = true;
    }
    // The overlay also shows the band's dots in the whole units around it: new with the band too.
    if (bandsNew || s.wantOverlay != s.drawnOverlay || s.wantVersion != s.drawnVersion) {
        if (DrawLayer(s, s.overlay, s.wantOverlay, true)) {
            s.drawnOverlay = s.wantOverlay;
            s.drawnVersion = s.wantVersion;
            changed = true;
        } else {
            deferred = true;
        }
    }
    if (deferred) s.dirty = true;  // drawn again when a buffer comes back
    // Nothing new to show: no commit and no frame asked for. A compositor may answer a commit that
    // changes nothing with no frame at all (it repaints nothing), and the wish would then wait for
    // it instead of for the buffer that comes back.
    if (!changed) return;
    for (const Rect& r : s.uncovered) wl_surface_damage_buffer(s.surface, r.Left, r.Top, r.Width(), r.Height());
    s.uncovered.clear();
    s.frameCallback = wl_surface_frame(s.surface);
    wl_callback_add_listener(s.frameCallback, &kFrameDone, &s);
    wl_surface_commit(s.surface);
    wl_display_flush(display);
}

}  // namespace lumivex::wayland
