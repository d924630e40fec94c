// The program's one connection to the compositor besides Qt's: the globals it binds and the event
// pump, shared by the capture, the cover and the seat (SeatControl binds on it too). What a new
// output, the seat or a removed global means is the owner's (WaylandScreens' state).
#pragma once

#include <wayland-client.h>

#include <algorithm>
#include <cstdint>

struct wp_cursor_shape_manager_v1;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;

namespace lumivex::wayland {

// A global bound at the version wanted, or the compositor's if older.
template <class T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* iface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, iface, std::min(offered, wanted)));
}

class Connection {
public:
    Connection() = default;
    virtual ~Connection();  // the compositor drops every object that is left
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to `name` (nullptr: $WAYLAND_DISPLAY) and asks for the globals (they come with
    // the next round trip). false when there is no compositor.
    bool Open(const char* name);
    bool Roundtrip() { return wl_display_roundtrip(display) >= 0; }
    // Waits up to `timeoutMs` for events and handles what came; false once the connection is lost.
    bool Read(int timeoutMs);
    // Sends what the handlers asked (an output bound, a frame drawn): the answer is what makes the
    // descriptor readable again. false once the connection is lost.
    bool Flush();
    int Fd() const { return wl_display_get_fd(display); }

    // Called by the registry as globals come and go.
    virtual void OutputAdded(uint32_t name, uint32_t version) = 0;
    virtual void SeatAdded() = 0;
    virtual void GlobalRemoved(uint32_t name) = 0;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_data_device_manager* dataDevices = nullptr;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
    wp_cursor_shape_manager_v1* cursorShapes = nullptr;
};

}  // namespace lumivex::wayland
