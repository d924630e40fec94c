/*
 * Make builds the memory in steps, and a failed step returns through the destructor, which
 * releases only what was already obtained.
 */
#include "wayland/SharedPicture.h"

#include <sys/mman.h>
#include <unistd.h>

namespace lumivex::wayland {

std::unique_ptr<SharedPicture> SharedPicture::Make(int width, int height) {
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return nullptr;
    std::unique_ptr<SharedPicture> p(new SharedPicture);
    p->width_ = width;
    p->height_ = height;
    // Widened before multiplying: 65536 by 65536 pixels take 17179869184 bytes, too many for an
    // int.
    p->size_ = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
    p->fd_ = memfd_create("lumivex-screen", MFD_CLOEXEC);
    if (p->fd_ < 0 || ftruncate(p->fd_, static_cast<off_t>(p->size_)) != 0) return nullptr;
    void* data = mmap(nullptr, p->size_, PROT_READ | PROT_WRITE, MAP_SHARED, p->fd_, 0);
    if (data == MAP_FAILED) return nullptr;
    p->pixels_ = static_cast<uint32_t*>(data);
    return p;
}

SharedPicture::~SharedPicture() {
    if (pixels_) munmap(pixels_, size_);
    if (fd_ >= 0) close(fd_);
}

// Zeroes one byte per page, so call it before filling: 1920 by 1080 with 4096-byte pages takes
// 2025 writes.
void SharedPicture::Touch() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = reinterpret_cast<volatile uint8_t*>(pixels_);
    for (size_t at = 0; at < size_; at += page) bytes[at] = 0;
}

}  // namespace lumivex::wayland
