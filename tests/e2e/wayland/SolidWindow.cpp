// A toplevel window of one colour (argv[1], RRGGBB) titled argv[2]: a native Wayland client for the
// tests to cover and close. With argv[3], the pointer over it shows that cursor of the theme
// (XCURSOR_THEME), as a text field shows its I-beam. The low three bits of red and green follow x and y, so a picture
// shown at the wrong scale or offset differs pixel by pixel while the colour stays recognisable. Prints "shown W H" once its first frame is committed and the
// compositor has taken it; runs until killed or its connection ends.
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wm = nullptr;
wl_surface* surface = nullptr;
wl_seat* seat = nullptr;
wl_pointer* pointer = nullptr;
wl_surface* cursorSurface = nullptr;
const char* cursorName = nullptr;
uint32_t colour = 0;
int width = 0, height = 0;
bool configured = false;

const xdg_wm_base_listener kWm = {
    .ping = [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const wl_registry_listener kRegistry = {
    .global = [](void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        if (!std::strcmp(iface, wl_compositor_interface.name))
            compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        else if (!std::strcmp(iface, wl_shm_interface.name))
            shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (!std::strcmp(iface, wl_seat_interface.name) && !seat)
            seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 4));
        else if (!std::strcmp(iface, xdg_wm_base_interface.name)) {
            wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(wm, &kWm, nullptr);
        }
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

const wl_pointer_listener kPointer = {
    .enter = [](void*, wl_pointer* p, uint32_t serial, wl_surface*, wl_fixed_t, wl_fixed_t) {
        static wl_cursor_theme* theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), 24, shm);
        wl_cursor* c = theme ? wl_cursor_theme_get_cursor(theme, cursorName) : nullptr;
        if (!c) return;
        wl_cursor_image* img = c->images[0];
        wl_surface_attach(cursorSurface, wl_cursor_image_get_buffer(img), 0, 0);
        wl_surface_damage_buffer(cursorSurface, 0, 0, static_cast<int32_t>(img->width), static_cast<int32_t>(img->height));
        wl_surface_commit(cursorSurface);
        wl_pointer_set_cursor(p, serial, cursorSurface, static_cast<int32_t>(img->hotspot_x), static_cast<int32_t>(img->hotspot_y));
    },
    .leave = [](void*, wl_pointer*, uint32_t, wl_surface*) {},
    .motion = [](void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {},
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

const xdg_toplevel_listener kToplevel = {
    .configure = [](void*, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
        if (w > 0 && h > 0) {
            width = w;
            height = h;
        }
    },
    .close = [](void*, xdg_toplevel*) { std::exit(0); },
    .configure_bounds = nullptr,
    .wm_capabilities = nullptr,
};

void Paint() {
    const int stride = width * 4;
    const size_t size = static_cast<size_t>(stride) * height;
    const int fd = memfd_create("lumivex-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(3);
    auto* px = static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    const uint32_t base = colour & ~0x070700u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[static_cast<size_t>(y) * width + x] =
                0xFF000000u | base | (static_cast<uint32_t>(x & 7) << 16) | (static_cast<uint32_t>(y & 7) << 8);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

const xdg_surface_listener kSurface = {
    .configure = [](void*, xdg_surface* s, uint32_t serial) {
        xdg_surface_ack_configure(s, serial);
        if (width <= 0) width = 200, height = 200;
        Paint();
        configured = true;
    },
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    colour = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 16));
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return 2;
    wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, nullptr);
    wl_display_roundtrip(d);
    if (!compositor || !shm || !wm) return 3;
    if (argc > 3 && seat) {
        // The seat has a pointer in the tests (their virtual pointer exists before any window).
        cursorName = argv[3];
        cursorSurface = wl_compositor_create_surface(compositor);
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &kPointer, nullptr);
    }
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* xs = xdg_wm_base_get_xdg_surface(wm, surface);
    xdg_surface_add_listener(xs, &kSurface, nullptr);
    xdg_toplevel* top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &kToplevel, nullptr);
    xdg_toplevel_set_title(top, argv[2]);
    xdg_toplevel_set_app_id(top, argv[2]);
    wl_surface_commit(surface);
    while (!configured)
        if (wl_display_dispatch(d) < 0) return 4;
    wl_display_roundtrip(d);
    std::printf("shown %d %d\n", width, height);
    std::fflush(stdout);
    while (wl_display_dispatch(d) >= 0) {
    }
    return 0;
}
