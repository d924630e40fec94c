#include "wayland/WaylandScreens.h"

#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumivex::wayland {

Pixel PixelAt(const Output& output, double u, double v) {
    const double s = output.Scale();
    const int maxX = std::max(output.pixelWidth, 1) - 1;
    const int maxY = std::max(output.pixelHeight, 1) - 1;
    return {std::clamp(static_cast<int>(std::floor(u * s)), 0, maxX),
            std::clamp(static_cast<int>(std::floor(v * s)), 0, maxY)};
}

namespace {

// Waits so long for the compositor before a capture or a cover counts as failed: a stuck
// compositor must not leave the user without an answer.
constexpr int kAnswerTimeoutMs = 5000;

// A wl_shm buffer over a memfd, mapped here. The pool is given up at once; the buffer keeps it.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    size_t size = 0;
    int width = 0, height = 0, stride = 0;
    uint32_t format = 0;

    bool Create(wl_shm* shm, uint32_t fmt, int w, int h, int rowBytes) {
        size = static_cast<size_t>(rowBytes) * static_cast<size_t>(h);
        const int fd = memfd_create("lumivex-screen", MFD_CLOEXEC);
        if (fd < 0) return false;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return false;
        }
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            data = nullptr;
            close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, w, h, rowBytes, fmt);
        wl_shm_pool_destroy(pool);
        close(fd);
        width = w;
        height = h;
        stride = rowBytes;
        format = fmt;
        return true;
    }
    void Release() {
        if (buffer) wl_buffer_destroy(buffer);
        if (data) munmap(data, size);
        *this = {};
    }
    void FlipRows() {
        std::vector<uint8_t> row(static_cast<size_t>(stride));
        auto* bytes = static_cast<uint8_t*>(data);
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            uint8_t* a = bytes + static_cast<size_t>(top) * stride;
            uint8_t* b = bytes + static_cast<size_t>(bottom) * stride;
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
    }
};

}  // namespace

struct Session::State {
    struct Screen {
        State* owner = nullptr;
        wl_output* output = nullptr;
        zxdg_output_v1* xdgOutput = nullptr;
        uint32_t globalName = 0;
        Output info;
        int integerScale = 1;
        bool hasLogicalSize = false;

        // Capture in progress / done.
        zwlr_screencopy_frame_v1* frame = nullptr;
        uint32_t offerFormat = 0;
        int offerWidth = 0, offerHeight = 0, offerStride = 0;
        bool offered = false, copying = false, ready = false, failed = false, yInvert = false;
        ShmBuffer image;

        // Cover.
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layer = nullptr;
        wp_viewport* viewport = nullptr;
        bool shown = false, closed = false;
    };

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    wp_viewporter* viewporter = nullptr;
    std::vector<std::unique_ptr<Screen>> screens;
    std::vector<Output> outputs;  // what Outputs() hands out, in the order of screens

    std::function<void(const CoverEvent&)> onEvent;
    Screen* pointerScreen = nullptr;
    double pointerU = 0, pointerV = 0;

    ~State();
    bool Pump(int timeoutMs);
    template <class Pred> bool WaitFor(Pred pred, int timeoutMs);
    void AddOutput(uint32_t name, uint32_t version);
    void WatchXdgOutput(Screen& s);
    void StartCopy(Screen& s);
    void Emit(CoverEvent::Kind kind, Screen* s, uint32_t code);
    Screen* ScreenOf(wl_surface* surface) {
        for (auto& s : screens)
            if (s->surface == surface) return s.get();
        return nullptr;
    }
    size_t IndexOf(const Screen* s) const {
        for (size_t i = 0; i < screens.size(); ++i)
            if (screens[i].get() == s) return i;
        return 0;
    }
};

// ---- Event loop -------------------------------------------------------------------------------

bool Session::State::Pump(int timeoutMs) {
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}

template <class Pred>
bool Session::State::WaitFor(Pred pred, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !Pump(static_cast<int>(left))) return pred();
    }
    return true;
}

// ---- Globals and outputs ----------------------------------------------------------------------

namespace {

const wl_output_listener kOutputListener = {
    .geometry = [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                   const char*, const char*, int32_t) {
        auto* s = static_cast<Session::State::Screen*>(data);
        if (!s->xdgOutput) {
            s->info.x = x;
            s->info.y = y;
        }
    },
    .mode = [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
        auto* s = static_cast<Session::State::Screen*>(data);
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            s->info.pixelWidth = w;
            s->info.pixelHeight = h;
        }
    },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*, int32_t factor) {
        static_cast<Session::State::Screen*>(data)->integerScale = std::max(factor, 1);
    },
    .name = [](void* data, wl_output*, const char* name) {
        auto* s = static_cast<Session::State::Screen*>(data);
        if (s->info.name.empty()) s->info.name = name;
    },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position = [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* s = static_cast<Session::State::Screen*>(data);
        s->info.x = x;
        s->info.y = y;
    },
    .logical_size = [](void* data, zxdg_output_v1*, int32_t w, int32_t h) {
        auto* s = static_cast<Session::State::Screen*>(data);
        s->info.width = w;
        s->info.height = h;
        s->hasLogicalSize = true;
    },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) {
        static_cast<Session::State::Screen*>(data)->info.name = name;
    },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const wl_pointer_listener kPointerListener = {
    .enter = [](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t u, wl_fixed_t v) {
        auto* st = static_cast<Session::State*>(data);
        st->pointerScreen = st->ScreenOf(surface);
        st->pointerU = wl_fixed_to_double(u);
        st->pointerV = wl_fixed_to_double(v);
        if (st->pointerScreen) st->Emit(CoverEvent::Kind::Motion, st->pointerScreen, 0);
    },
    .leave = [](void* data, wl_pointer*, uint32_t, wl_surface*) {
        static_cast<Session::State*>(data)->pointerScreen = nullptr;
    },
    .motion = [](void* data, wl_pointer*, uint32_t, wl_fixed_t u, wl_fixed_t v) {
        auto* st = static_cast<Session::State*>(data);
        st->pointerU = wl_fixed_to_double(u);
        st->pointerV = wl_fixed_to_double(v);
        if (st->pointerScreen) st->Emit(CoverEvent::Kind::Motion, st->pointerScreen, 0);
    },
    .button = [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        auto* st = static_cast<Session::State*>(data);
        if (st->pointerScreen)
            st->Emit(state == WL_POINTER_BUTTON_STATE_PRESSED ? CoverEvent::Kind::ButtonDown
                                                              : CoverEvent::Kind::ButtonUp,
                     st->pointerScreen, button);
    },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = nullptr,  // version 5 and later; the seat is bound at 4
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
};

const wl_keyboard_listener kKeyboardListener = {
    // The keymap is not needed: keys are reported as evdev codes, whatever the layout.
    .keymap = [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
    .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    .key = [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        auto* st = static_cast<Session::State*>(data);
        st->Emit(state == WL_KEYBOARD_KEY_STATE_PRESSED ? CoverEvent::Kind::KeyDown
                                                        : CoverEvent::Kind::KeyUp,
                 st->pointerScreen, key);
    },
    .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener kSeatListener = {
    .capabilities = [](void* data, wl_seat* seat, uint32_t caps) {
        auto* st = static_cast<Session::State*>(data);
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !st->pointer) {
            st->pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(st->pointer, &kPointerListener, st);
        }
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !st->keyboard) {
            st->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(st->keyboard, &kKeyboardListener, st);
        }
    },
    .name = [](void*, wl_seat*, const char*) {},
};

template <class T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* iface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, iface, std::min(offered, wanted)));
}

const wl_registry_listener kRegistryListener = {
    .global = [](void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t version) {
        auto* st = static_cast<Session::State*>(data);
        const std::string_view i = iface;
        if (i == wl_compositor_interface.name)
            st->compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
        else if (i == wl_shm_interface.name)
            st->shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        else if (i == wl_seat_interface.name && !st->seat) {
            st->seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 4);
            wl_seat_add_listener(st->seat, &kSeatListener, st);
        } else if (i == wl_output_interface.name)
            st->AddOutput(name, version);
        else if (i == zxdg_output_manager_v1_interface.name)
            st->xdgOutputs = Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
        else if (i == zwlr_layer_shell_v1_interface.name)
            st->layerShell = Bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
        else if (i == zwlr_screencopy_manager_v1_interface.name)
            st->screencopy = Bind<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
        else if (i == wp_viewporter_interface.name)
            st->viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

void Session::State::AddOutput(uint32_t name, uint32_t version) {
    auto s = std::make_unique<Screen>();
    s->owner = this;
    s->globalName = name;
    s->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 4);
    wl_output_add_listener(s->output, &kOutputListener, s.get());
    screens.push_back(std::move(s));
}

void Session::State::WatchXdgOutput(Screen& s) {
    if (!xdgOutputs || s.xdgOutput) return;
    s.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, s.output);
    zxdg_output_v1_add_listener(s.xdgOutput, &kXdgOutputListener, &s);
}

// ---- Capture ------------------------------------------------------------------------------------

namespace {

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer = [](void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t w, uint32_t h,
                 uint32_t stride) {
        auto* s = static_cast<Session::State::Screen*>(data);
        if (s->offered) return;
        s->offered = true;
        s->offerFormat = format;
        s->offerWidth = static_cast<int>(w);
        s->offerHeight = static_cast<int>(h);
        s->offerStride = static_cast<int>(stride);
        // Before version 3 there is no buffer_done: the one shared-memory offer is all there is.
        if (zwlr_screencopy_frame_v1_get_version(frame) < 3) s->owner->StartCopy(*s);
    },
    .flags = [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
        static_cast<Session::State::Screen*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<Session::State::Screen*>(data)->ready = true;
    },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) {
        static_cast<Session::State::Screen*>(data)->failed = true;
    },
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) {
        auto* s = static_cast<Session::State::Screen*>(data);
        s->owner->StartCopy(*s);
    },
};

}  // namespace

void Session::State::StartCopy(Screen& s) {
    if (s.copying) return;
    s.copying = true;
    // The cover paints these pixels as they are: only 32-bit formats whose bytes mean the same.
    const bool usable = s.offered && s.offerWidth > 0 && s.offerHeight > 0 &&
                        s.offerStride >= s.offerWidth * 4 &&
                        (s.offerFormat == WL_SHM_FORMAT_XRGB8888 || s.offerFormat == WL_SHM_FORMAT_ARGB8888);
    if (!usable) {
        s.failed = true;
        return;
    }
    if (s.image.buffer && (s.image.width != s.offerWidth || s.image.height != s.offerHeight ||
                           s.image.stride != s.offerStride || s.image.format != s.offerFormat))
        s.image.Release();
    if (!s.image.buffer && !s.image.Create(shm, s.offerFormat, s.offerWidth, s.offerHeight, s.offerStride)) {
        s.failed = true;
        return;
    }
    zwlr_screencopy_frame_v1_copy(s.frame, s.image.buffer);
}

Captured Session::Capture() {
    State& st = *s_;
    if (!st.screencopy)
        return {false, CaptureProblem::NoScreenCopy, {}};
    if (!st.shm || st.screens.empty())
        return {false, CaptureProblem::NoOutputs, {}};
    HideCover();
    for (auto& s : st.screens) {
        s->offered = s->copying = s->ready = s->failed = s->yInvert = false;
        s->frame = zwlr_screencopy_manager_v1_capture_output(st.screencopy, 0, s->output);
        zwlr_screencopy_frame_v1_add_listener(s->frame, &kFrameListener, s.get());
    }
    auto settled = [&] {
        return std::all_of(st.screens.begin(), st.screens.end(),
                           [](const auto& s) { return s->ready || s->failed; });
    };
    st.WaitFor(settled, kAnswerTimeoutMs);
    std::string broken;
    for (auto& s : st.screens) {
        zwlr_screencopy_frame_v1_destroy(s->frame);
        s->frame = nullptr;
        if (!s->ready || s->failed) broken += (broken.empty() ? "" : ", ") + s->info.name;
    }
    if (!broken.empty()) {
        for (auto& s : st.screens) s->image.Release();
        return {false, CaptureProblem::Failed, "the compositor could not copy the output " + broken};
    }
    for (auto& s : st.screens)
        if (s->yInvert) s->image.FlipRows();
    return {true, {}, {}};
}

Image Session::Picture(size_t i) const {
    const ShmBuffer& b = s_->screens.at(i)->image;
    return {b.width, b.height, b.stride, static_cast<uint32_t*>(b.data)};
}

// ---- Cover --------------------------------------------------------------------------------------

namespace {

const zwlr_layer_surface_v1_listener kLayerListener = {
    .configure = [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
        auto* s = static_cast<Session::State::Screen*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        const int lw = w ? static_cast<int>(w) : s->info.width;
        const int lh = h ? static_cast<int>(h) : s->info.height;
        // The picture is in physical pixels: an integer scale says so with the buffer scale, any
        // other needs the viewport to map the whole buffer onto the logical size.
        if (s->viewport) {
            wp_viewport_set_destination(s->viewport, lw, lh);
        } else {
            wl_surface_set_buffer_scale(s->surface, std::max(1, s->image.width / std::max(lw, 1)));
        }
        wl_surface_attach(s->surface, s->image.buffer, 0, 0);
        wl_surface_damage_buffer(s->surface, 0, 0, s->image.width, s->image.height);
        wl_surface_commit(s->surface);
        s->shown = true;
    },
    .closed = [](void* data, zwlr_layer_surface_v1*) {
        auto* s = static_cast<Session::State::Screen*>(data);
        s->closed = true;
        s->shown = false;
        s->owner->Emit(CoverEvent::Kind::Closed, s, 0);
    },
};

}  // namespace

bool Session::ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) {
    State& st = *s_;
    if (!st.layerShell) {
        problem = CaptureProblem::NoLayerShell;
        return false;
    }
    if (st.screens.empty() || !st.screens.front()->image.buffer) {
        problem = CaptureProblem::LayoutChanged;
        return false;
    }
    HideCover();
    st.onEvent = std::move(onEvent);
    for (auto& sp : st.screens) {
        State::Screen& s = *sp;
        s.shown = s.closed = false;
        s.surface = wl_compositor_create_surface(st.compositor);
        const double scale = double(s.image.width) / std::max(s.info.width, 1);
        if (st.viewporter && scale != std::floor(scale))
            s.viewport = wp_viewporter_get_viewport(st.viewporter, s.surface);
        s.layer = zwlr_layer_shell_v1_get_layer_surface(st.layerShell, s.surface, s.output,
                                                        ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lumivex");
        zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
        zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                      ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        wl_surface_commit(s.surface);
    }
    if (!st.WaitFor([this] { return Covered(); }, kAnswerTimeoutMs)) {
        HideCover();
        problem = CaptureProblem::CoverNotShown;
        return false;
    }
    wl_display_flush(st.display);
    return true;
}

bool Session::Covered() const {
    return !s_->screens.empty() && std::all_of(s_->screens.begin(), s_->screens.end(),
                                               [](const auto& s) { return s->shown && !s->closed; });
}

void Session::Repaint(size_t i, int x, int y, int width, int height) {
    State::Screen& s = *s_->screens.at(i);
    if (!s.shown) return;
    wl_surface_attach(s.surface, s.image.buffer, 0, 0);
    wl_surface_damage_buffer(s.surface, x, y, width, height);
    wl_surface_commit(s.surface);
    wl_display_flush(s_->display);
}

void Session::HideCover() {
    State& st = *s_;
    for (auto& s : st.screens) {
        if (s->viewport) wp_viewport_destroy(s->viewport);
        if (s->layer) zwlr_layer_surface_v1_destroy(s->layer);
        if (s->surface) wl_surface_destroy(s->surface);
        s->viewport = nullptr;
        s->layer = nullptr;
        s->surface = nullptr;
        s->shown = false;
    }
    st.pointerScreen = nullptr;
    wl_display_flush(st.display);
}

void Session::State::Emit(CoverEvent::Kind kind, Screen* s, uint32_t code) {
    if (!onEvent) return;
    CoverEvent e;
    e.kind = kind;
    e.code = code;
    if (s) {
        e.output = IndexOf(s);
        e.pixel = PixelAt(s->info, pointerU, pointerV);
        e.layoutX = s->info.x + pointerU;
        e.layoutY = s->info.y + pointerV;
    }
    onEvent(e);
}

// ---- Session ------------------------------------------------------------------------------------

Session::Session() : s_(std::make_unique<State>()) {}

Session::~Session() = default;

Session::State::~State() {
    if (!display) return;
    for (auto& s : screens) {
        if (s->viewport) wp_viewport_destroy(s->viewport);
        if (s->layer) zwlr_layer_surface_v1_destroy(s->layer);
        if (s->surface) wl_surface_destroy(s->surface);
        if (s->frame) zwlr_screencopy_frame_v1_destroy(s->frame);
        s->image.Release();
        if (s->xdgOutput) zxdg_output_v1_destroy(s->xdgOutput);
        wl_output_destroy(s->output);
    }
    wl_display_disconnect(display);  // the compositor drops every object that is left
}

std::unique_ptr<Session> Session::Connect(const char* display, CaptureProblem& problem) {
    std::unique_ptr<Session> session(new Session());
    State& st = *session->s_;
    st.display = wl_display_connect(display);
    if (!st.display) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    st.registry = wl_display_get_registry(st.display);
    wl_registry_add_listener(st.registry, &kRegistryListener, &st);
    // First the globals, then what the outputs (and their xdg-output views) tell.
    if (wl_display_roundtrip(st.display) < 0) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    for (auto& s : st.screens) st.WatchXdgOutput(*s);
    if (wl_display_roundtrip(st.display) < 0 || wl_display_roundtrip(st.display) < 0) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    if (!st.compositor || !st.shm) {
        problem = CaptureProblem::NoSurfaces;
        return nullptr;
    }
    if (st.screens.empty()) {
        problem = CaptureProblem::NoOutputs;
        return nullptr;
    }
    for (auto& s : st.screens) {
        Output& o = s->info;
        if (!s->hasLogicalSize) {
            o.width = o.pixelWidth / s->integerScale;
            o.height = o.pixelHeight / s->integerScale;
        }
        st.outputs.push_back(o);
    }
    return session;
}

const std::vector<Output>& Session::Outputs() const { return s_->outputs; }
bool Session::HasScreenCopy() const { return s_->screencopy != nullptr; }
bool Session::HasLayerShell() const { return s_->layerShell != nullptr; }
int Session::Fd() const { return wl_display_get_fd(s_->display); }
bool Session::Dispatch(int timeoutMs) { return s_->Pump(timeoutMs); }

}  // namespace lumivex::wayland
