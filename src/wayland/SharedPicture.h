// A picture in shared memory: a memfd mapped here, so that a compositor can be given it as a
// wl_shm buffer as it is, without a copy. 32-bit pixels, rows of width * 4 bytes, top row first.
// Plain POSIX; owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumivex::wayland {

class SharedPicture {
public:
    // nullptr when the system gives no memory for it.
    static std::unique_ptr<SharedPicture> Make(int width, int height);
    ~SharedPicture();
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    int Fd() const { return fd_; }
    uint32_t* Pixels() const { return pixels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return width_ * 4; }
    size_t Size() const { return size_; }
    // Writes every page once: the kernel maps fresh shared memory page by page as it is first
    // written (tens of milliseconds for a screen's worth on a virtual machine), so whoever fills
    // the picture later does not wait for that.
    void Touch();

private:
    SharedPicture() = default;
    int fd_ = -1;
    uint32_t* pixels_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace lumivex::wayland
