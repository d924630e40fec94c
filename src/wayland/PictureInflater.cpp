#include "wayland/PictureInflater.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>

namespace lumivex::wayland {

PictureInflater::PictureInflater() : decompressor_(libdeflate_alloc_decompressor()) {}

PictureInflater::~PictureInflater() {
    Unmap();
    if (decompressor_) libdeflate_free_decompressor(decompressor_);
}

bool PictureInflater::Map(size_t size) {
    Unmap();
    // Populated now: the kernel maps every page at once, far cheaper than a fault per page later.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) return false;
    memory_ = static_cast<uint8_t*>(p);
    size_ = size;
    return true;
}

void PictureInflater::Unmap() {
    if (memory_) munmap(memory_, size_);
    memory_ = nullptr;
    size_ = 0;
}

void PictureInflater::Prepare(const std::vector<Output>& outputs) {
    if (outputs.empty()) return;
    int left = outputs[0].x, top = outputs[0].y, right = left, bottom = top;
    double ratio = 1;
    for (const Output& o : outputs) {
        left = std::min(left, o.x);
        top = std::min(top, o.y);
        right = std::max(right, o.x + o.width);
        bottom = std::max(bottom, o.y + o.height);
        if (o.width > 0) ratio = std::max(ratio, double(o.pixelWidth) / o.width);
    }
    const auto width = static_cast<size_t>(std::ceil((right - left) * ratio));
    const auto height = static_cast<size_t>(std::ceil((bottom - top) * ratio));
    // Four bytes a pixel and a filter byte a line: RGBA, the larger of what the portals write.
    // Without memory now it is made when the picture comes, if it can be.
    Map((width * 4 + 1) * height);
}

uint8_t* PictureInflater::Inflate(std::span<const uint8_t> compressed, size_t size) {
    if (!decompressor_ || size == 0) return nullptr;
    if (size_ < size && !Map(size)) return nullptr;
    size_t read = 0, written = 0;
    const libdeflate_result r = libdeflate_zlib_decompress_ex(decompressor_, compressed.data(), compressed.size(),
                                                              memory_, size, &read, &written);
    if (r != LIBDEFLATE_SUCCESS || written != size || read != compressed.size()) return nullptr;
    return memory_;
}

}  // namespace lumivex::wayland
