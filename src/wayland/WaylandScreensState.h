// The state of a session on the wlroots protocols (WaylandScreens), shared by the files that
// handle one concern each: client/ (the connection, outputs, seat), capture/ScreenCopy, cover/
// (the cover surfaces, their layers, the key catcher). Included by those files only.
#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wayland/KeymapKeys.h"
#include "wayland/WaylandScreens.h"
#include "wayland/client/Connection.h"

struct wp_cursor_shape_device_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;
struct zwlr_screencopy_frame_v1;
struct zxdg_output_v1;

namespace lumivex::wayland {

// Waits so long for the compositor before a capture or a cover counts as failed: a stuck
// compositor must not leave the user without an answer.
inline constexpr int kAnswerTimeoutMs = 5000;

// A subsurface of a cover: the overlay, or one strip of the band. It takes no input (the cover
// beneath gets the pointer), and shows a buffer of its pool.
struct Layer {
    wl_surface* surface = nullptr;
    wl_subsurface* subsurface = nullptr;
    wp_viewport* viewport = nullptr;
    std::vector<std::unique_ptr<ShmBuffer>> pool;
    bool mapped = false;
    Rect area;  // the output's physical pixels it shows now

    // The compositor keeps buffers it still holds until it lets them go.
    void Destroy();
};

// A frame needs at most two in flight (one shown, one drawn); a few more cover a slow release.
inline constexpr size_t kPoolLimit = 4;

struct WaylandScreens::State final : Connection {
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

    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wp_cursor_shape_device_v1* cursorShape = nullptr;
    // The clipboard, offered from here while a cover of ours has the keyboard (a compositor takes
    // a selection only from the client with the keyboard, with the serial of its input).
    wl_data_device* dataDevice = nullptr;
    wl_data_source* clipSource = nullptr;
    std::string clipText;
    bool keyboardFocus = false;
    uint32_t keySerial = 0;
    KeymapKeys keys;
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

    ~State() override;
    void OutputAdded(uint32_t name, uint32_t version) override { AddOutput(name, version); }
    void SeatAdded() override;
    void GlobalRemoved(uint32_t name) override { RemoveOutput(name); }
    // Reads the connection, then reports the covers the compositor closed meanwhile.
    bool Pump(int timeoutMs);
    template <class Pred> bool WaitFor(Pred pred, int timeoutMs);
    void AddOutput(uint32_t name, uint32_t version);
    void WatchXdgOutput(Screen& s);
    void Described(Screen& s);
    void RemoveOutput(uint32_t name);
    void Publish();
    void StartCopy(Screen& s);
    void EndCopies(Screen& s);  // the output's frames and picture go
    void Emit(CoverEvent::Kind kind, Screen* s, uint32_t code, const KeyMeaning* key = nullptr);
    void SetArrow(uint32_t serial, Screen* s);
    void DestroyCover(Screen& s);
    void HideShown();
    void RegainKeyboard();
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

// Destroys a protocol object if there is one, and forgets it.
template <class T>
void Drop(T*& object, void (*destroy)(T*)) {
    if (object) destroy(object);
    object = nullptr;
}
// A surface and its role (a layer surface, else an xdg toplevel) go, role first; all null after.
void DestroyRoleSurface(wl_surface*& surface, zwlr_layer_surface_v1*& layer, xdg_surface*& xs, xdg_toplevel*& toplevel);
// How many physical pixels one logical unit of the cover spans (its buffer scale), when whole.
int GridOf(const WaylandScreens::State::Screen& s);

}  // namespace lumivex::wayland
