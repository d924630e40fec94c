/*
 * Connects to the compositor, binds the globals it announces and pumps their events. Open only
 * sends the request for the registry; the fields fill when a later Roundtrip or Read dispatches
 * the announcements to RegistryGlobal. Outputs, the seat and removals are passed on through the
 * virtual methods, so their meaning stays with the derived class. A field stays null where the
 * compositor does not offer the interface, and its users have to test for that.
 */
#include "wayland/client/Connection.h"

#include "cursor-shape-v1-client-protocol.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cerrno>
#include <string_view>

#include <poll.h>

namespace lumivex::wayland {

namespace {

// A client that does not answer is taken for hung (mutter offers to end it).
void WmBasePing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}

const xdg_wm_base_listener kWmBaseListener = {.ping = WmBasePing};

// The last argument of Bind caps the version: a wl_seat offered at 9 is bound at 4, so the
// listeners never get events newer than they handle. Raising a cap means filling in the matching
// listener entries first.
void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* iface, uint32_t version) {
    auto* st = static_cast<Connection*>(data);
    const std::string_view i = iface;
    if (i == wl_compositor_interface.name)
        st->compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    else if (i == wl_shm_interface.name)
        st->shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    else if (i == wl_seat_interface.name && !st->seat) {
        st->seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 4);
        // Called after the field is set, because SeatAdded puts its listener on `seat`. A second
        // seat is passed over by the test above.
        st->SeatAdded();
    } else if (i == wl_output_interface.name)
        st->OutputAdded(name, version);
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
}

void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    static_cast<Connection*>(data)->GlobalRemoved(name);
}

const wl_registry_listener kRegistryListener = {.global = RegistryGlobal, .global_remove = RegistryGlobalRemove};

}  // namespace

Connection::~Connection() {
    // The derived destructor has run by now, so it could still destroy its own objects on a live
    // connection.
    if (display) wl_display_disconnect(display);
}

bool Connection::Open(const char* name) {
    display = wl_display_connect(name);
    if (!display) return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    return true;
}

bool Connection::Read(int timeoutMs) {
    // prepare_read refuses while events wait in the queue. They are handled first, or the poll
    // below could sleep although there is work to do.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    // EAGAIN means the socket is full: the rest stays buffered for a later flush. After a
    // successful prepare_read, each way out must read or cancel.
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    // A timeout (0) and an interrupted poll (-1) both cancel the read and do not count as a lost
    // connection.
    if (poll(&p, 1, timeoutMs) > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    // read_events only queues what came; the handlers run here, on the caller's thread.
    return wl_display_dispatch_pending(display) >= 0;
}

bool Connection::Flush() { return wl_display_flush(display) >= 0 || errno == EAGAIN; }

}  // namespace lumivex::wayland
