#include "wayland/WaylandScreens.h"

#include "cursor-shape-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string_view>

#include "core/Picture.h"
#include "core/Texts.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace lumivex::wayland {

// A reader that has gone away must not end the program: SIGPIPE is held back for the write and
// taken away if it came.
void WritePaste(int fd, const std::string& text) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(fd);
}

namespace {

// Waits so long for the compositor before a capture or a cover counts as failed: a stuck
// compositor must not leave the user without an answer.
constexpr int kAnswerTimeoutMs = 5000;

// A subsurface of a cover: the overlay, or one strip of the band. It takes no input (the cover
// beneath gets the pointer), and shows a buffer of its pool.
struct Layer {
    wl_surface* surface = nullptr;
    wl_subsurface* subsurface = nullptr;
    wp_viewport* viewport = nullptr;
    std::vector<std::unique_ptr<ShmBuffer>> pool;
    bool mapped = false;
    Rect area;  // the output's physical pixels it shows now

    void Destroy() {
        if (viewport) wp_viewport_destroy(viewport);
        if (subsurface) wl_subsurface_destroy(subsurface);
        if (surface) wl_surface_destroy(surface);
        viewport = nullptr;
        subsurface = nullptr;
        surface = nullptr;
        mapped = false;
        // Buffers still held stay valid for the compositor until it lets them go; destroying ours
        // only drops this side's handle.
        pool.clear();
        area = {};
    }
};

// A frame needs at most two in flight (one shown, one drawn); a few more cover a slow release.
constexpr size_t kPoolLimit = 4;

}  // namespace

struct WaylandScreens::State {
    struct Screen {
        State* owner = nullptr;
        wl_output* output = nullptr;
        zxdg_output_v1* xdgOutput = nullptr;
        uint32_t globalName = 0;
        Output info;
        int integerScale = 1;
        bool hasLogicalSize = false;
        bool described = false;  // wl_output.done came: info is whole

        // Capture in progress / done.
        zwlr_screencopy_frame_v1* frame = nullptr;
        zwlr_screencopy_frame_v1* warmFrame = nullptr;  // the copy PrepareCapture asked for, until done
        bool warmFits = false;                           // its offer is the buffer made for it
        uint32_t lastFormat = WL_SHM_FORMAT_XRGB8888;    // what the compositor offered last (a guess before)
        uint32_t offerFormat = 0;
        int offerWidth = 0, offerHeight = 0, offerStride = 0;
        bool offered = false, copying = false, ready = false, failed = false, yInvert = false;
        ShmBuffer image;

        // Cover: a layer surface, or a full-screen toplevel where there is no layer shell.
        wl_surface* surface = nullptr;
        zwlr_layer_surface_v1* layer = nullptr;
        xdg_surface* xdgSurface = nullptr;
        xdg_toplevel* toplevel = nullptr;
        int toplevelWidth = 0, toplevelHeight = 0;  // the toplevel's size in the configure at hand
        bool configured = false;  // the size below is the compositor's
        bool revealed = false;    // the picture is to be shown (a cover made ahead waits for it)
        wp_viewport* viewport = nullptr;
        wp_fractional_scale_v1* fractional = nullptr;
        bool inCover = false;  // part of the cover shown now (an output added since is not)
        bool shown = false, closed = false;
        int logicalWidth = 0, logicalHeight = 0;  // the cover's size as configured, surface units

        // Above the picture: what is wanted, what the last frame showed, and the frame pacing.
        Layer overlay;
        std::vector<Layer> strips;
        Rect wantOverlay, drawnOverlay;
        std::vector<uint32_t> overlayPixels;
        uint64_t wantVersion = 0, drawnVersion = ~uint64_t(0);
        std::vector<Rect> wantBands, drawnBands;
        wl_callback* frameCallback = nullptr;
        bool dirty = false;
        bool recommit = false;  // the next frame commits the cover even if no layer changed
        // Where a layer was and is no more: the cover's picture is shown there again. (Sway 1.7
        // repaints nothing where a subsurface is unmapped or shrinks.) Damage only: the picture
        // itself is neither written nor attached again.
        std::vector<Rect> uncovered;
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
    xdg_wm_base* wmBase = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wp_cursor_shape_manager_v1* cursorShapes = nullptr;
    wp_cursor_shape_device_v1* cursorShape = nullptr;
    // The clipboard, offered from here while a cover of ours has the keyboard (a compositor takes
    // a selection only from the client with the keyboard, with the serial of its input).
    wl_data_device_manager* dataDevices = nullptr;
    wl_data_device* dataDevice = nullptr;
    wl_data_source* clipSource = nullptr;
    std::string clipText;
    bool keyboardFocus = false;
    uint32_t keySerial = 0;
    // The theme's arrow where there are no cursor shapes: one theme per output scale, loaded on a
    // thread from the start (a whole theme takes a good part of a second to load: not at the first
    // enter of a cover).
    std::map<int, std::shared_future<wl_cursor_theme*>> cursorThemes;
    void LoadCursorTheme(int scale);
    wl_surface* cursorSurface = nullptr;
    std::vector<std::unique_ptr<Screen>> screens;  // described outputs, in the order of outputs
    std::vector<std::unique_ptr<Screen>> arriving;  // bound, not yet described
    std::vector<Output> outputs;  // what Outputs() hands out, in the order of screens

    std::function<void(const CoverEvent&)> onEvent;
    bool closedPending = false;
    // The key catcher of the start delay.
    wl_surface* catcher = nullptr;
    zwlr_layer_surface_v1* catcherLayer = nullptr;
    xdg_surface* catcherXdg = nullptr;
    xdg_toplevel* catcherToplevel = nullptr;
    ShmBuffer catcherPixel;
    Screen* pointerScreen = nullptr;
    double pointerU = 0, pointerV = 0;

    ~State();
    bool Pump(int timeoutMs);
    template <class Pred> bool WaitFor(Pred pred, int timeoutMs);
    void AddOutput(uint32_t name, uint32_t version);
    void WatchXdgOutput(Screen& s);
    void Described(Screen& s);
    void RemoveOutput(uint32_t name);
    void Publish();
    void StartCopy(Screen& s);
    void Emit(CoverEvent::Kind kind, Screen* s, uint32_t code);
    void SetArrow(uint32_t serial, Screen* s);
    void DestroyCover(Screen& s);
    void HideShown();
    void MakeCover(Screen& s);
    void Configured(Screen& s, int width, int height);
    void Reveal(Screen& s);
    bool CanCover() const { return layerShell || wmBase; }
    void MakeLayer(Screen& s, Layer& l);
    void UnmapLayer(Screen& s, Layer& l);
    ShmBuffer* FreeBuffer(Screen& s, Layer& l);
    bool DrawLayer(Screen& s, Layer& l, const Rect& area, bool withOverlay);
    void Draw(Screen& s);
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

bool WaylandScreens::State::Pump(int timeoutMs) {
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
    if (wl_display_dispatch_pending(display) < 0) return false;
    if (closedPending) {
        closedPending = false;
        for (auto& s : screens)
            if (s->inCover && s->closed) Emit(CoverEvent::Kind::Closed, s.get(), 0);
    }
    // What the events asked (an output bound, its description requested, a frame drawn) goes out
    // now: the answer is what makes the descriptor readable again.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) return false;
    return true;
}

template <class Pred>
bool WaylandScreens::State::WaitFor(Pred pred, int timeoutMs) {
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
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        if (!s->xdgOutput) {
            s->info.x = x;
            s->info.y = y;
        }
    },
    .mode = [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            s->info.pixelWidth = w;
            s->info.pixelHeight = h;
        }
    },
    .done = [](void* data, wl_output*) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->owner->Described(*s);
    },
    .scale = [](void* data, wl_output*, int32_t factor) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->integerScale = std::max(factor, 1);
        s->info.statedScale = 0;  // a new scale: stated again to the next cover
    },
    .name = [](void* data, wl_output*, const char* name) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        if (s->info.name.empty()) s->info.name = name;
    },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    .logical_position = [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->info.x = x;
        s->info.y = y;
    },
    .logical_size = [](void* data, zxdg_output_v1*, int32_t w, int32_t h) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->info.width = w;
        s->info.height = h;
        s->hasLogicalSize = true;
    },
    // Deprecated from version 3 on (wl_output.done closes the description then); earlier, this.
    .done = [](void* data, zxdg_output_v1* x) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        if (zxdg_output_v1_get_version(x) < 3) s->owner->Described(*s);
    },
    .name = [](void* data, zxdg_output_v1*, const char* name) {
        static_cast<WaylandScreens::State::Screen*>(data)->info.name = name;
    },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

const wl_pointer_listener kPointerListener = {
    .enter = [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t u, wl_fixed_t v) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        st->pointerScreen = st->ScreenOf(surface);
        // The pointer's image is undefined on enter until the client sets one: the arrow, always.
        if (st->pointerScreen) st->SetArrow(serial, st->pointerScreen);
        st->pointerU = wl_fixed_to_double(u);
        st->pointerV = wl_fixed_to_double(v);
        if (st->pointerScreen) st->Emit(CoverEvent::Kind::Motion, st->pointerScreen, 0);
    },
    .leave = [](void* data, wl_pointer*, uint32_t, wl_surface*) {
        static_cast<WaylandScreens::State*>(data)->pointerScreen = nullptr;
    },
    .motion = [](void* data, wl_pointer*, uint32_t, wl_fixed_t u, wl_fixed_t v) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        st->pointerU = wl_fixed_to_double(u);
        st->pointerV = wl_fixed_to_double(v);
        if (st->pointerScreen) st->Emit(CoverEvent::Kind::Motion, st->pointerScreen, 0);
    },
    .button = [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
        auto* st = static_cast<WaylandScreens::State*>(data);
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
    .enter = [](void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        st->keyboardFocus = true;
        st->keySerial = serial;
    },
    .leave = [](void* data, wl_keyboard*, uint32_t, wl_surface*) {
        static_cast<WaylandScreens::State*>(data)->keyboardFocus = false;
    },
    .key = [](void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        st->keySerial = serial;
        st->Emit(state == WL_KEYBOARD_KEY_STATE_PRESSED ? CoverEvent::Kind::KeyDown
                                                        : CoverEvent::Kind::KeyUp,
                 st->pointerScreen, key);
    },
    .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

const wl_seat_listener kSeatListener = {
    .capabilities = [](void* data, wl_seat* seat, uint32_t caps) {
        auto* st = static_cast<WaylandScreens::State*>(data);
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

// A client that does not answer is taken for hung (mutter offers to end it).
const xdg_wm_base_listener kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

template <class T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* iface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, iface, std::min(offered, wanted)));
}

const wl_registry_listener kRegistryListener = {
    .global = [](void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t version) {
        auto* st = static_cast<WaylandScreens::State*>(data);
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
        else if (i == xdg_wm_base_interface.name) {
            st->wmBase = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
            xdg_wm_base_add_listener(st->wmBase, &kWmBaseListener, st);
        } else if (i == zwlr_screencopy_manager_v1_interface.name)
            st->screencopy = Bind<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
        else if (i == wp_viewporter_interface.name)
            st->viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
        else if (i == wp_fractional_scale_manager_v1_interface.name)
            st->fractionalScales = Bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
        else if (i == wl_subcompositor_interface.name)
            st->subcompositor = Bind<wl_subcompositor>(registry, name, &wl_subcompositor_interface, version, 1);
        else if (i == wl_data_device_manager_interface.name)
            st->dataDevices = Bind<wl_data_device_manager>(registry, name, &wl_data_device_manager_interface, version, 3);
        else if (i == wp_cursor_shape_manager_v1_interface.name)
            st->cursorShapes = Bind<wp_cursor_shape_manager_v1>(registry, name, &wp_cursor_shape_manager_v1_interface, version, 1);
    },
    .global_remove = [](void* data, wl_registry*, uint32_t name) {
        static_cast<WaylandScreens::State*>(data)->RemoveOutput(name);
    },
};

}  // namespace

// An output joins once the compositor has described it (wl_output.done, which also closes the
// xdg-output's description); one bound before the session was ready is described at Connect.
void WaylandScreens::State::AddOutput(uint32_t name, uint32_t version) {
    auto s = std::make_unique<Screen>();
    s->owner = this;
    s->globalName = name;
    s->info.id = name;
    s->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 4);
    wl_output_add_listener(s->output, &kOutputListener, s.get());
    WatchXdgOutput(*s);
    arriving.push_back(std::move(s));
}

void WaylandScreens::State::WatchXdgOutput(Screen& s) {
    if (!xdgOutputs || s.xdgOutput) return;
    s.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, s.output);
    zxdg_output_v1_add_listener(s.xdgOutput, &kXdgOutputListener, &s);
}

void WaylandScreens::State::Described(Screen& s) {
    // Without xdg-output the first done has the mode only: wait for the logical size when it comes.
    if (xdgOutputs && !s.xdgOutput) return;
    if (xdgOutputs && !s.hasLogicalSize) return;
    s.described = true;
    for (auto it = arriving.begin(); it != arriving.end(); ++it)
        if (it->get() == &s) {
            screens.push_back(std::move(*it));
            arriving.erase(it);
            break;
        }
    Publish();
}

void WaylandScreens::State::Publish() {
    outputs.clear();
    for (auto& s : screens) {
        if (!s->hasLogicalSize) {
            s->info.width = s->info.pixelWidth / s->integerScale;
            s->info.height = s->info.pixelHeight / s->integerScale;
        }
        // A full-screen surface's device pixels per unit: the cover's as configured, else the
        // whole scale the output announces (in GNOME's physical layout mode the layout says 1).
        s->info.pixelRatio = s->configured && s->logicalWidth > 0 ? double(s->info.pixelWidth) / s->logicalWidth
                                                                   : s->integerScale;
        outputs.push_back(s->info);
    }
}

// An output gone: it leaves the outputs, the capture and the cover; the others stay as they are.
void WaylandScreens::State::RemoveOutput(uint32_t name) {
    for (auto* list : {&screens, &arriving}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            Screen& s = **it;
            if (s.globalName != name) continue;
            if (pointerScreen == &s) pointerScreen = nullptr;
            const bool covered = s.inCover;
            DestroyCover(s);
            if (s.frame) zwlr_screencopy_frame_v1_destroy(s.frame);
            if (s.warmFrame) zwlr_screencopy_frame_v1_destroy(s.warmFrame);
            s.image.Release();
            if (s.xdgOutput) zxdg_output_v1_destroy(s.xdgOutput);
            if (wl_output_get_version(s.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(s.output);
            else
                wl_output_destroy(s.output);
            list->erase(it);
            Publish();
            // Sway 1.7 gives the keyboard to no one when the cover that had it goes with its
            // output, and Esc would reach nothing: each cover left asks for it again.
            if (covered)
                for (auto& o : screens)
                    if (o->inCover && o->layer) {
                        zwlr_layer_surface_v1_set_keyboard_interactivity(
                            o->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
                        o->recommit = o->dirty = true;
                        if (!o->frameCallback) Draw(*o);
                    }
            return;
        }
    }
}

// ---- Capture ------------------------------------------------------------------------------------

namespace {

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer = [](void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t w, uint32_t h,
                 uint32_t stride) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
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
        static_cast<WaylandScreens::State::Screen*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
        static_cast<WaylandScreens::State::Screen*>(data)->ready = true;
    },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) {
        static_cast<WaylandScreens::State::Screen*>(data)->failed = true;
    },
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->owner->StartCopy(*s);
    },
};

}  // namespace

void WaylandScreens::State::StartCopy(Screen& s) {
    if (s.copying) return;
    s.copying = true;
    if (s.offered) s.lastFormat = s.offerFormat;
    // The cover paints these pixels as they are: only 32-bit formats whose bytes mean the same.
    const bool usable = s.offered && s.offerWidth > 0 && s.offerHeight > 0 &&
                        s.offerStride >= s.offerWidth * 4 &&
                        (s.offerFormat == WL_SHM_FORMAT_XRGB8888 || s.offerFormat == WL_SHM_FORMAT_ARGB8888);
    if (!usable) {
        s.failed = true;
        return;
    }
    // A picture the compositor still holds (a cover not yet let go) is not reused: a new one.
    if (s.image.Held()) s.image.Release();
    if (!s.image.Shape(shm, s.offerFormat, s.offerWidth, s.offerHeight, s.offerStride)) {
        s.failed = true;
        return;
    }
    zwlr_screencopy_frame_v1_copy(s.frame, s.image.Buffer());
}

namespace {

// The copy that makes the compositor map a new picture buffer: into it if the offer fits, then done.
void EndWarmCopy(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    zwlr_screencopy_frame_v1_destroy(s->warmFrame);
    s->warmFrame = nullptr;
}

void WarmOffersDone(void* data, zwlr_screencopy_frame_v1* frame) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (s->warmFits) zwlr_screencopy_frame_v1_copy(frame, s->image.Buffer());
    else EndWarmCopy(data, frame);  // the capture makes the buffer the compositor wants
}

const zwlr_screencopy_frame_v1_listener kWarmListener = {
    .buffer = [](void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        const ShmBuffer& b = s->image;
        s->warmFits = b && !b.Held() && format == b.Format() && static_cast<int>(w) == b.Width() &&
                      static_cast<int>(h) == b.Height() && static_cast<int>(stride) == b.Stride();
        if (zwlr_screencopy_frame_v1_get_version(frame) < 3) WarmOffersDone(data, frame);
    },
    .flags = [](void*, zwlr_screencopy_frame_v1*, uint32_t) {},
    .ready = [](void* data, zwlr_screencopy_frame_v1* frame, uint32_t, uint32_t, uint32_t) { EndWarmCopy(data, frame); },
    .failed = EndWarmCopy,
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = WarmOffersDone,
};

}  // namespace

// A compositor maps a client's buffer page by page as its first copy writes it: 8100 pages for a
// 3840x2160 picture, which took it 300 ms on a virtual machine where a page fault costs 40 us.
// Done here, at the start, that wait runs alongside the start delay instead of after it.
void WaylandScreens::PrepareCapture() {
    State& st = *s_;
    if (!st.screencopy || !st.shm) return;
    for (auto& s : st.screens) {
        const int w = s->info.pixelWidth, h = s->info.pixelHeight;
        ShmBuffer& b = s->image;
        if (w <= 0 || h <= 0 || s->warmFrame || b.Held()) continue;
        if (b && b.Width() == w && b.Height() == h && b.Format() == s->lastFormat) continue;  // mapped already
        if (!b.Shape(st.shm, s->lastFormat, w, h, w * 4)) continue;  // the capture tries again
        s->warmFrame = zwlr_screencopy_manager_v1_capture_output(st.screencopy, 0, s->output);
        zwlr_screencopy_frame_v1_add_listener(s->warmFrame, &kWarmListener, s.get());
    }
    wl_display_flush(st.display);
}

Captured WaylandScreens::Capture() {
    State& st = *s_;
    if (!st.screencopy)
        return {false, CaptureProblem::NoScreenCopy, {}};
    if (!st.shm || st.screens.empty())
        return {false, CaptureProblem::NoOutputs, {}};
    // A copy PrepareCapture asked for is let finish: the buffer is the same.
    st.WaitFor([&] { return std::none_of(st.screens.begin(), st.screens.end(), [](const auto& s) { return s->warmFrame != nullptr; }); },
               kAnswerTimeoutMs);
    for (auto& s : st.screens)
        if (s->warmFrame) EndWarmCopy(s.get(), s->warmFrame);
    HideCover();
    for (auto& s : st.screens) {
        s->offered = s->copying = s->ready = s->failed = s->yInvert = false;
        s->frame = zwlr_screencopy_manager_v1_capture_output(st.screencopy, 0, s->output);
        zwlr_screencopy_frame_v1_add_listener(s->frame, &kFrameListener, s.get());
    }
    // An output that comes meanwhile has no frame: it joins at the next capture. One that goes
    // takes its frame with it.
    auto settled = [&] {
        return std::all_of(st.screens.begin(), st.screens.end(),
                           [](const auto& s) { return !s->frame || s->ready || s->failed; });
    };
    st.WaitFor(settled, kAnswerTimeoutMs);
    std::string broken;
    for (auto& s : st.screens) {
        if (!s->frame) {
            s->image.Release();  // nothing of an earlier capture may be shown as this one
            continue;
        }
        zwlr_screencopy_frame_v1_destroy(s->frame);
        s->frame = nullptr;
        if (!s->ready || s->failed) broken += (broken.empty() ? "" : ", ") + s->info.name;
    }
    if (!broken.empty()) {
        for (auto& s : st.screens) s->image.Release();
        return {false, CaptureProblem::Failed, "the compositor could not copy the output " + broken};
    }
    if (std::none_of(st.screens.begin(), st.screens.end(), [](const auto& s) { return bool(s->image); }))
        return {false, CaptureProblem::NoOutputs, {}};
    for (auto& s : st.screens)
        if (s->image && s->yInvert) s->image.FlipRows();
    return {true, {}, {}};
}

bool WaylandScreens::TakePictures(const std::function<std::unique_ptr<SharedPicture>(const Output&)>& pictureOf,
                                  std::string& error) {
    State& st = *s_;
    st.HideShown();
    auto fail = [&](std::string why) {
        for (auto& s : st.screens) s->image.Release();
        error = std::move(why);
        return false;
    };
    if (st.screens.empty()) return fail("no outputs");
    for (auto& s : st.screens) {
        std::unique_ptr<SharedPicture> p = pictureOf(s->info);
        if (!p || p->Width() != s->info.pixelWidth || p->Height() != s->info.pixelHeight)
            return fail("no picture of " + std::to_string(s->info.pixelWidth) + "x" + std::to_string(s->info.pixelHeight) +
                        " pixels for the output " + s->info.name);
        // The buffer shown before goes (the compositor keeps what it still shows of it).
        if (!s->image.Adopt(st.shm, std::move(p))) return fail("no buffer for the output " + s->info.name);
    }
    return true;
}

Image WaylandScreens::Picture(size_t i) const {
    const ShmBuffer& b = s_->screens.at(i)->image;
    return {b.Width(), b.Height(), b.Stride(), b.Pixels()};
}

// ---- Cover --------------------------------------------------------------------------------------

namespace {

const zwlr_layer_surface_v1_listener kLayerListener = {
    .configure = [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        s->owner->Configured(*s, static_cast<int>(w), static_cast<int>(h));
    },
    .closed = [](void* data, zwlr_layer_surface_v1*) {
        // Told once the events at hand are handled: an output that goes closes its cover first,
        // and that is no lost cover (its global's removal comes with it).
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->closed = true;
        s->shown = false;
        s->owner->closedPending = true;
    },
};

// The full-screen toplevel's size comes first, then the configure to acknowledge; 0x0 leaves the
// size to the client (mutter may say so before it has placed the window).
const xdg_toplevel_listener kToplevelListener = {
    .configure = [](void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->toplevelWidth = w;
        s->toplevelHeight = h;
    },
    // The compositor asks the cover to go (a user's close): a lost cover, as a closed layer surface.
    .close = [](void* data, xdg_toplevel*) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        s->closed = true;
        s->shown = false;
        s->owner->closedPending = true;
    },
    .configure_bounds = nullptr,  // version 4 and later; bound at 1
    .wm_capabilities = nullptr,
};

const xdg_surface_listener kXdgSurfaceListener = {
    .configure = [](void* data, xdg_surface* xs, uint32_t serial) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        xdg_surface_ack_configure(xs, serial);
        s->owner->Configured(*s, s->toplevelWidth, s->toplevelHeight);
    },
};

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

const wl_callback_listener kFrameDone = {
    .done = [](void* data, wl_callback* cb, uint32_t) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        wl_callback_destroy(cb);
        s->frameCallback = nullptr;
        if (s->dirty) s->owner->Draw(*s);
    },
};

// The scale the compositor states for the cover's output (in 120ths): exact where the ratio of
// the mode to a rounded logical size is not, so the pointer's pixel follows it.
const wp_fractional_scale_v1_listener kFractionalListener = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*, uint32_t scale) {
        auto* s = static_cast<WaylandScreens::State::Screen*>(data);
        const double stated = scale / 120.0;
        if (s->info.statedScale == stated || !ExplainsLayout(s->info, stated)) return;
        s->info.statedScale = stated;
        s->owner->Publish();
    },
};

// Physical pixels per logical unit of a covered output.
double CoverScale(const WaylandScreens::State::Screen& s) {
    if (s.info.statedScale > 0) return s.info.statedScale;
    return double(s.image.Width()) / std::max(s.logicalWidth, 1);
}

// How many physical pixels one logical unit of the cover spans (its buffer scale), when whole.
int GridOf(const WaylandScreens::State::Screen& s) {
    if (s.viewport || s.logicalWidth <= 0) return 1;
    return std::max(1, s.image.Width() / s.logicalWidth);
}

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

namespace {

const zwlr_layer_surface_v1_listener kCatcherListener = {
    .configure = [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        st->catcherPixel.AttachTo(st->catcher);
        wl_surface_damage_buffer(st->catcher, 0, 0, 1, 1);
        wl_surface_commit(st->catcher);
    },
    // Taken away by the compositor: keys then go elsewhere until the cover takes them.
    .closed = [](void*, zwlr_layer_surface_v1*) {},
};

const xdg_surface_listener kCatcherXdgListener = {
    .configure = [](void* data, xdg_surface* xs, uint32_t serial) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        xdg_surface_ack_configure(xs, serial);
        st->catcherPixel.AttachTo(st->catcher);
        wl_surface_damage_buffer(st->catcher, 0, 0, 1, 1);
        wl_surface_commit(st->catcher);
    },
};

// Its size is its pixel's; asked to close, it stays: the keys are needed until the cover has them.
const xdg_toplevel_listener kCatcherToplevelListener = {
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close = [](void*, xdg_toplevel*) {},
    .configure_bounds = nullptr,
    .wm_capabilities = nullptr,
};

}  // namespace

bool WaylandScreens::CatchKeys(std::function<void(const CoverEvent&)> onEvent) {
    State& st = *s_;
    if (!st.CanCover() || st.screens.empty()) return false;
    if (st.catcher) return true;
    if (!st.catcherPixel && !st.catcherPixel.Shape(st.shm, WL_SHM_FORMAT_ARGB8888, 1, 1, 4)) return false;
    st.catcherPixel.Pixels()[0] = 0;  // fully transparent; written before any attach
    st.onEvent = std::move(onEvent);
    st.catcher = wl_compositor_create_surface(st.compositor);
    wl_region* none = wl_compositor_create_region(st.compositor);
    wl_surface_set_input_region(st.catcher, none);  // the pointer goes where it goes
    wl_region_destroy(none);
    if (st.layerShell) {
        st.catcherLayer = zwlr_layer_shell_v1_get_layer_surface(st.layerShell, st.catcher, nullptr,
                                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lumivex-keys");
        zwlr_layer_surface_v1_add_listener(st.catcherLayer, &kCatcherListener, &st);
        zwlr_layer_surface_v1_set_anchor(st.catcherLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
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
    wl_surface_commit(st.catcher);
    wl_display_flush(st.display);
    return true;
}

void WaylandScreens::ReleaseKeys() {
    State& st = *s_;
    if (st.catcherLayer) zwlr_layer_surface_v1_destroy(st.catcherLayer);
    if (st.catcherToplevel) xdg_toplevel_destroy(st.catcherToplevel);
    if (st.catcherXdg) xdg_surface_destroy(st.catcherXdg);
    if (st.catcher) wl_surface_destroy(st.catcher);
    st.catcherLayer = nullptr;
    st.catcherToplevel = nullptr;
    st.catcherXdg = nullptr;
    st.catcher = nullptr;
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
        for (size_t i = 0; i < s.strips.size(); ++i)
            all = DrawLayer(s, s.strips[i], i < strips.size() ? strips[i] : Rect{}, false) && all;
        if (all) s.drawnBands = s.wantBands;
        else deferred = true;
        changed = true;
    }
    // The overlay also shows the band's dots in the whole units around it: new with the band too.
    if (bandsNew || s.wantOverlay != s.drawnOverlay || s.wantVersion != s.drawnVersion) {
        if (DrawLayer(s, s.overlay, s.wantOverlay, true)) {
            s.drawnOverlay = s.wantOverlay;
            s.drawnVersion = s.wantVersion;
        } else {
            deferred = true;
        }
        changed = true;
    }
    if (deferred) s.dirty = true;  // drawn again when a buffer comes back
    if (!changed) return;
    for (const Rect& r : s.uncovered) wl_surface_damage_buffer(s.surface, r.Left, r.Top, r.Width(), r.Height());
    s.uncovered.clear();
    s.frameCallback = wl_surface_frame(s.surface);
    wl_callback_add_listener(s.frameCallback, &kFrameDone, &s);
    wl_surface_commit(s.surface);
    wl_display_flush(display);
}

void WaylandScreens::State::DestroyCover(Screen& s) {
    if (s.frameCallback) wl_callback_destroy(s.frameCallback);
    s.frameCallback = nullptr;
    s.overlay.Destroy();
    for (Layer& l : s.strips) l.Destroy();
    s.strips.clear();
    if (s.viewport) wp_viewport_destroy(s.viewport);
    if (s.fractional) wp_fractional_scale_v1_destroy(s.fractional);
    s.fractional = nullptr;
    if (s.layer) zwlr_layer_surface_v1_destroy(s.layer);
    if (s.toplevel) xdg_toplevel_destroy(s.toplevel);
    if (s.xdgSurface) xdg_surface_destroy(s.xdgSurface);
    if (s.surface) wl_surface_destroy(s.surface);
    s.viewport = nullptr;
    s.layer = nullptr;
    s.toplevel = nullptr;
    s.xdgSurface = nullptr;
    s.surface = nullptr;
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

// The default arrow: by its shape where the compositor names shapes, else the cursor theme's
// (XCURSOR_THEME, XCURSOR_SIZE) at the output's scale.
void WaylandScreens::State::SetArrow(uint32_t serial, Screen* s) {
    if (!pointer) return;
    if (cursorShapes) {
        if (!cursorShape) cursorShape = wp_cursor_shape_manager_v1_get_pointer(cursorShapes, pointer);
        wp_cursor_shape_device_v1_set_shape(cursorShape, serial, WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
        return;
    }
    const int scale = s ? std::max(1, GridOf(*s)) : 1;
    LoadCursorTheme(scale);
    wl_cursor_theme* theme = cursorThemes[scale].get();
    wl_cursor* arrow = nullptr;
    if (theme)
        for (const char* name : {"default", "left_ptr"})
            if ((arrow = wl_cursor_theme_get_cursor(theme, name))) break;
    if (!arrow || arrow->image_count == 0) return;  // no theme at all: the compositor's choice stays
    wl_cursor_image* image = arrow->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    if (!cursorSurface) cursorSurface = wl_compositor_create_surface(compositor);
    wl_surface_set_buffer_scale(cursorSurface, scale);
    wl_surface_attach(cursorSurface, buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface, 0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
    wl_surface_commit(cursorSurface);
    wl_pointer_set_cursor(pointer, serial, cursorSurface, static_cast<int32_t>(image->hotspot_x) / scale,
                          static_cast<int32_t>(image->hotspot_y) / scale);
}

void WaylandScreens::State::LoadCursorTheme(int scale) {
    if (cursorShapes || cursorThemes.count(scale)) return;
    const char* sizeText = std::getenv("XCURSOR_SIZE");
    int size = sizeText ? std::atoi(sizeText) : 0;
    if (size <= 0 || size > 512) size = 24;
    const char* nameText = std::getenv("XCURSOR_THEME");
    const std::string name = nameText ? nameText : "";
    // Requests may be sent from any thread; the theme's buffers get no listener here.
    cursorThemes[scale] = std::async(std::launch::async, [name, size, scale, shm = shm] {
                              return wl_cursor_theme_load(name.empty() ? nullptr : name.c_str(), size * scale, shm);
                          }).share();
}

// ---- Clipboard ------------------------------------------------------------------------------------

namespace {

// The text types offered; readers ask for one of them.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

const wl_data_source_listener kClipListener = {
    .target = [](void*, wl_data_source*, const char*) {},
    .send = [](void* data, wl_data_source* source, const char*, int32_t fd) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        WritePaste(fd, source == st->clipSource ? st->clipText : std::string());
    },
    // Another client took the clipboard (or this one set it again).
    .cancelled = [](void* data, wl_data_source* source) {
        auto* st = static_cast<WaylandScreens::State*>(data);
        if (source == st->clipSource) st->clipSource = nullptr;
        wl_data_source_destroy(source);
    },
    .dnd_drop_performed = [](void*, wl_data_source*) {},
    .dnd_finished = [](void*, wl_data_source*) {},
    .action = [](void*, wl_data_source*, uint32_t) {},
};

// What others offer is not read here: each offer is let go as soon as it is named.
const wl_data_device_listener kDataDeviceListener = {
    .data_offer = [](void*, wl_data_device*, wl_data_offer*) {},
    .enter = [](void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
        if (offer) wl_data_offer_destroy(offer);
    },
    .leave = [](void*, wl_data_device*) {},
    .motion = [](void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void*, wl_data_device*) {},
    .selection = [](void*, wl_data_device*, wl_data_offer* offer) {
        if (offer) wl_data_offer_destroy(offer);
    },
};

}  // namespace

bool WaylandScreens::SetClipboard(const std::string& text) {
    State& st = *s_;
    if (!st.keyboardFocus || !st.dataDevices || !st.seat) return false;
    if (!st.dataDevice) {
        st.dataDevice = wl_data_device_manager_get_data_device(st.dataDevices, st.seat);
        wl_data_device_add_listener(st.dataDevice, &kDataDeviceListener, &st);
    }
    wl_data_source* source = wl_data_device_manager_create_data_source(st.dataDevices);
    wl_data_source_add_listener(source, &kClipListener, &st);
    for (const char* type : kTextTypes) wl_data_source_offer(source, type);
    wl_data_device_set_selection(st.dataDevice, source, st.keySerial);
    // The one offered before is cancelled by the compositor and let go then.
    st.clipSource = source;
    st.clipText = text;
    return wl_display_flush(st.display) >= 0 || errno == EAGAIN;
}

void WaylandScreens::State::Emit(CoverEvent::Kind kind, Screen* s, uint32_t code) {
    if (!onEvent) return;
    CoverEvent e;
    e.kind = kind;
    e.code = code;
    if (s) {
        const LayoutPoint p = SurfaceToLayout(s->info, s->configured ? s->logicalWidth : 0,
                                              s->configured ? s->logicalHeight : 0, pointerU, pointerV);
        e.output = IndexOf(s);
        e.pixel = PixelAt(s->info, p.x - s->info.x, p.y - s->info.y);
        e.layoutX = p.x;
        e.layoutY = p.y;
    }
    onEvent(e);
}

// ---- WaylandScreens ------------------------------------------------------------------------------------

WaylandScreens::WaylandScreens() : s_(std::make_unique<State>()) {}

WaylandScreens::~WaylandScreens() = default;

WaylandScreens::State::~State() {
    if (!display) return;
    for (auto* list : {&screens, &arriving})
        for (auto& s : *list) {
            DestroyCover(*s);
            if (s->frame) zwlr_screencopy_frame_v1_destroy(s->frame);
            if (s->warmFrame) zwlr_screencopy_frame_v1_destroy(s->warmFrame);
            s->image.Release();
            if (s->xdgOutput) zxdg_output_v1_destroy(s->xdgOutput);
            wl_output_destroy(s->output);
        }
    if (catcherLayer) zwlr_layer_surface_v1_destroy(catcherLayer);
    if (catcherToplevel) xdg_toplevel_destroy(catcherToplevel);
    if (catcherXdg) xdg_surface_destroy(catcherXdg);
    if (catcher) wl_surface_destroy(catcher);
    catcherPixel.Release();
    if (clipSource) wl_data_source_destroy(clipSource);
    if (cursorSurface) wl_surface_destroy(cursorSurface);
    for (auto& [scale, theme] : cursorThemes)
        if (wl_cursor_theme* t = theme.get()) wl_cursor_theme_destroy(t);
    wl_display_disconnect(display);  // the compositor drops every object that is left
}

std::unique_ptr<WaylandScreens> WaylandScreens::Connect(const char* display, CaptureProblem& problem) {
    std::unique_ptr<WaylandScreens> screens(new WaylandScreens());
    State& st = *screens->s_;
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
    for (auto& s : st.arriving) st.WatchXdgOutput(*s);
    if (wl_display_roundtrip(st.display) < 0 || wl_display_roundtrip(st.display) < 0) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    if (!st.compositor || !st.shm) {
        problem = CaptureProblem::NoSurfaces;
        return nullptr;
    }
    // An output that never said done (wl_output version 1) is as described as it will be.
    for (auto& s : st.arriving) {
        s->described = true;
        st.screens.push_back(std::move(s));
    }
    st.arriving.clear();
    st.Publish();
    if (st.screens.empty()) {
        problem = CaptureProblem::NoOutputs;
        return nullptr;
    }
    for (auto& s : st.screens) st.LoadCursorTheme(s->integerScale);
    return screens;
}

const std::vector<Output>& WaylandScreens::Outputs() const { return s_->outputs; }
bool WaylandScreens::HasScreenCopy() const { return s_->screencopy != nullptr; }
bool WaylandScreens::HasLayerShell() const { return s_->layerShell != nullptr; }
bool WaylandScreens::HasToplevels() const { return s_->wmBase != nullptr; }
bool WaylandScreens::HasViewporter() const { return s_->viewporter != nullptr; }
int WaylandScreens::Fd() const { return wl_display_get_fd(s_->display); }
wl_display* WaylandScreens::Display() const { return s_->display; }
bool WaylandScreens::Dispatch(int timeoutMs) { return s_->Pump(timeoutMs); }

}  // namespace lumivex::wayland
