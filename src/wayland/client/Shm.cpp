/*
 * Allocates pixel memory with memfd and mmap, then wraps it in a wl_shm pool and buffer that a
 * compositor can read. Shape reuses the memory while it is large enough, Adopt takes over a
 * finished picture, and both end in Wrap. AttachTo sets the held flag and the compositor's release
 * event clears it; Shape refuses to change a held buffer.
 */
#include "wayland/client/Shm.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace lumivex::wayland {

std::unique_ptr<SharedPicture> SharedPicture::Make(int width, int height, int stride, size_t room) {
    if (stride == 0) stride = width * 4;
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || stride < width * 4) return nullptr;
    std::unique_ptr<SharedPicture> p(new SharedPicture);
    p->width_ = width;
    p->height_ = height;
    p->stride_ = stride;
    p->size_ = std::max(static_cast<size_t>(stride) * static_cast<size_t>(height), room);
    p->fd_ = memfd_create("lumivex-picture", MFD_CLOEXEC);
    // An early return leaves nothing behind: fd_ starts at -1 and pixels_ at null, so the
    // destructor undoes only what was acquired.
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

// Zeroes the first byte of each page, so it has to run before the picture is filled.
void SharedPicture::Touch() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = reinterpret_cast<volatile uint8_t*>(pixels_);
    for (size_t at = 0; at < size_; at += page) bytes[at] = 0;
}

void ShmBuffer::Released(void* data, wl_buffer*) {
    auto* b = static_cast<ShmBuffer*>(data);
    // Cleared before the callback, so onRelease_ already finds the buffer free to reshape.
    b->held_ = false;
    if (b->onRelease_) b->onRelease_();
}

void ShmBuffer::Wrap(wl_shm* shm, uint32_t format, int width, int height, int stride) {
    // A pool belongs to one memory_: it is destroyed whenever that memory is replaced, or new
    // buffers would still show the old pixels.
    if (!pool_) pool_ = wl_shm_create_pool(shm, memory_->Fd(), static_cast<int32_t>(memory_->Size()));
    buffer_ = wl_shm_pool_create_buffer(pool_, 0, width, height, stride, format);
    static const wl_buffer_listener kListener = {.release = Released};
    wl_buffer_add_listener(buffer_, &kListener, this);
    width_ = width;
    height_ = height;
    stride_ = stride;
    format_ = format;
    held_ = false;
}

bool ShmBuffer::Shape(wl_shm* shm, uint32_t format, int width, int height, int stride, bool grow) {
    // An unchanged shape succeeds even while held, so true alone does not mean the pixels may be
    // written.
    if (buffer_ && width_ == width && height_ == height && stride_ == stride && format_ == format) return true;
    if (held_) return false;
    if (buffer_) wl_buffer_destroy(buffer_);
    buffer_ = nullptr;
    const size_t need = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (!memory_ || memory_->Size() < need) {
        if (pool_) wl_shm_pool_destroy(pool_);
        pool_ = nullptr;
        // With `grow`, 100 x 10 at stride 400 needs 4000 bytes and gets 6000, so widening to 150
        // pixels (stride 600) keeps this memory.
        memory_ = SharedPicture::Make(width, height, stride, grow ? std::max<size_t>(need + need / 2, 4096) : 0);
        if (!memory_) return false;
    }
    Wrap(shm, format, width, height, stride);
    return true;
}

bool ShmBuffer::Adopt(wl_shm* shm, std::unique_ptr<SharedPicture> picture) {
    Release();
    if (!picture) return false;
    memory_ = std::move(picture);
    Wrap(shm, WL_SHM_FORMAT_XRGB8888, memory_->Width(), memory_->Height(), memory_->Stride());
    return buffer_ != nullptr;
}

void ShmBuffer::AttachTo(wl_surface* surface) {
    wl_surface_attach(surface, buffer_, 0, 0);
    held_ = true;
}

void ShmBuffer::Release() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (pool_) wl_shm_pool_destroy(pool_);
    buffer_ = nullptr;
    pool_ = nullptr;
    memory_.reset();
    width_ = height_ = stride_ = 0;
    format_ = 0;
    // A destroyed buffer gets no release event, so the flag is reset here; onRelease_ stays set
    // and is not called.
    held_ = false;
}

uint32_t* ShmBuffer::Pixels() const { return memory_ ? memory_->Pixels() : nullptr; }

// Swaps whole strides from both ends inward: of 5 rows, 0 and 4 change places, then 1 and 3, and
// row 2 stays.
void ShmBuffer::FlipRows() {
    std::vector<uint8_t> row(static_cast<size_t>(stride_));
    auto* bytes = reinterpret_cast<uint8_t*>(Pixels());
    for (int top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = bytes + static_cast<size_t>(top) * stride_;
        uint8_t* b = bytes + static_cast<size_t>(bottom) * stride_;
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
}

}  // namespace lumivex::wayland
