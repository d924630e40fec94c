// A picture in a wl_shm buffer for the benchmarks' minimal clients: each pixel from `pixel(x, y)`
// (0xRRGGBB), written once before the compositor sees it. Exits when the system gives no memory:
// a client that cannot draw has nothing to measure.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace lumivex::bench {

template <class Pixel>
wl_buffer* ShmPicture(wl_shm* shm, int w, int h, Pixel pixel) {
    const size_t size = static_cast<size_t>(w) * h * 4;
    const int fd = memfd_create("lumivex-bench", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(3);
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) std::exit(3);
    auto* px = static_cast<uint32_t*>(mapped);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = 0xFF000000u | pixel(x, y);
    munmap(mapped, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* b = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return b;
}

}  // namespace lumivex::bench
