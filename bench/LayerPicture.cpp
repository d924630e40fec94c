// The floor of showing a frozen picture with layer covers (KWin): a minimal client that, at "show"
// on stdin, covers every output with a layer surface on the overlay layer showing a picture of
// the output's pixels made and mapped beforehand, each committed with its picture and a frame
// request; it prints "shown MS" once the compositor has answered every output's frame (MS from
// the command: the surfaces made, configured, attached and rendered). "hide" takes them away.
// Every output at scale 1 (the benchmark's session).
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "ShmPicture.h"

namespace {

// Keeps one record per output, and the listeners find it through their user data pointer, so an
// event needs no lookup. main binds the globals, makes the pictures, then runs a single loop over
// stdin and the Wayland connection. A "show" passes through three stages: Show commits bare
// surfaces, the configure event attaches the picture and asks for a frame, and the frame's answer
// sets `rendered`, which the loop gathers over all outputs. Everything runs on one thread, so the
// records need no locks.
struct Out {
    wl_output* output = nullptr;
    int width = 0, height = 0;
    wl_buffer* picture = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    bool rendered = false;
};

wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
zwlr_layer_shell_v1* layers = nullptr;
std::vector<Out*> outs;

// Red follows x, green y and blue their exclusive or, each repeating every 256 pixels: x 300, y 5
// gives 0x2C, 0x05 and 0x29, so 0x2C0529.
wl_buffer* Picture(int w, int h) {
    return lumivex::bench::ShmPicture(shm, w, h, [](int x, int y) {
        return static_cast<uint32_t>((x & 255) << 16 | (y & 255) << 8 | ((x ^ y) & 255));
    });
}

// The outputs are bound at version 2, while name and description events begin at version 4, so
// those two entries can stay null.
const wl_output_listener kOutput = {
    .geometry = [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    .mode = [](void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
        // An output may announce several modes; only the current one gives the size the picture
        // must have.
        if (flags & WL_OUTPUT_MODE_CURRENT) {
            static_cast<Out*>(data)->width = w;
            static_cast<Out*>(data)->height = h;
        }
    },
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, int32_t) {},
    .name = nullptr,
    .description = nullptr,
};

const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        if (!std::strcmp(iface, wl_compositor_interface.name))
            compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        else if (!std::strcmp(iface, wl_shm_interface.name))
            shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (!std::strcmp(iface, zwlr_layer_shell_v1_interface.name))
            layers = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
        else if (!std::strcmp(iface, wl_output_interface.name)) {
            // Allocated singly because the listener keeps this address: records held by value
            // would move when the vector grows. They live until the process ends.
            auto* o = new Out;
            o->output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 2));
            wl_output_add_listener(o->output, &kOutput, o);
            outs.push_back(o);
        }
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

const wl_callback_listener kRendered = {
    .done = [](void* data, wl_callback* cb, uint32_t) {
        static_cast<Out*>(data)->rendered = true;
        wl_callback_destroy(cb);
    },
};

// The acknowledgement comes before the commit that answers the configure, and the first buffer may
// only be attached after it. The size the compositor sends is unused, since the picture already
// has the output's mode size.
const zwlr_layer_surface_v1_listener kLayer = {
    .configure = [](void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t, uint32_t) {
        auto* o = static_cast<Out*>(data);
        zwlr_layer_surface_v1_ack_configure(l, serial);
        // A configure that comes after the frame was answered is only acknowledged, so it does not
        // attach the picture or ask for a frame again.
        if (o->rendered || !o->picture) return;
        wl_surface_attach(o->surface, o->picture, 0, 0);
        wl_surface_damage_buffer(o->surface, 0, 0, o->width, o->height);
        // The frame request belongs to the surface's pending state, so it must precede the commit
        // to be answered for this picture.
        wl_callback_add_listener(wl_surface_frame(o->surface), &kRendered, o);
        wl_surface_commit(o->surface);
    },
    .closed = [](void*, zwlr_layer_surface_v1*) {},
};

void Show() {
    for (Out* o : outs) {
        // Cleared for each "show"; left true from the last one, it would make the configure
        // handler return before attaching anything.
        o->rendered = false;
        o->surface = wl_compositor_create_surface(compositor);
        o->layer = zwlr_layer_shell_v1_get_layer_surface(layers, o->surface, o->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                         "lumivex-floor");
        zwlr_layer_surface_v1_add_listener(o->layer, &kLayer, o);
        // No size is set, which the protocol allows only when opposite edges are anchored; all
        // four make the compositor choose the full extent.
        zwlr_layer_surface_v1_set_anchor(o->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                       ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // -1 lets the surface reach under panels instead of being moved aside for the space they
        // reserve.
        zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
        // A commit without a buffer: it asks for the first configure, and the picture follows from
        // there.
        wl_surface_commit(o->surface);
    }
}

// The layer role goes before its wl_surface, as the protocol wants. The null checks let "hide"
// come before a "show" or twice in a row; the pictures are kept for the next "show".
void Hide() {
    for (Out* o : outs) {
        if (o->layer) zwlr_layer_surface_v1_destroy(o->layer);
        if (o->surface) wl_surface_destroy(o->surface);
        o->layer = nullptr;
        o->surface = nullptr;
    }
}

}  // namespace

// Exit codes: 2 without a display, 3 when a needed global or every output is missing, 4 when
// polling or the connection fails, 0 when stdin ends.
int main() {
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return 2;
    wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
    wl_display_roundtrip(d);
    // The first round trip binds the globals; the second brings the mode events of the outputs
    // bound during it, which the picture sizes need.
    wl_display_roundtrip(d);
    if (!compositor || !shm || !layers || outs.empty()) return 3;
    for (Out* o : outs) o->picture = Picture(o->width, o->height);
    // Lets the compositor take in the buffers before "ready", so that work does not fall into the
    // first figure.
    wl_display_roundtrip(d);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    std::chrono::steady_clock::time_point asked;
    bool showing = false;
    for (;;) {
        // Requests wait in the client's buffer until flushed; without this, poll could sleep on an
        // answer to something never sent.
        wl_display_flush(d);
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(d), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) return 4;
        if (fds[1].revents & POLLIN) {
            if (wl_display_dispatch(d) < 0) return 4;
            // Starting from `showing` prints one line per "show": it is cleared below, so later
            // events cannot report again.
            bool all = showing;
            for (Out* o : outs) all = all && o->rendered;
            if (all) {
                showing = false;
                std::printf("shown %.1f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
                std::fflush(stdout);
            }
        }
        // A hang-up is let through too, so the read sees the end of input and the program ends.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char c;
            // One byte per pass, read without stdio, leaves the remaining bytes where poll can see
            // them.
            if (read(STDIN_FILENO, &c, 1) != 1) return 0;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "show") {
                asked = std::chrono::steady_clock::now();
                showing = true;
                Show();
            } else if (line == "hide") {
                Hide();
                // "hidden" is printed only after the compositor has processed the destroy
                // requests.
                wl_display_roundtrip(d);
                std::printf("hidden\n");
                std::fflush(stdout);
            }
            line.clear();
        }
    }
}
