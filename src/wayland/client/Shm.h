// Pictures in shared memory, the one way this program hands pixels to a compositor: the memory
// (SharedPicture: a memfd mapped here, plain POSIX, filled on any thread) and the wl_shm buffer
// over it (ShmBuffer: its pool, and whether the compositor holds it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;

namespace lumivex::wayland {

// 32-bit pixels, `Stride()` bytes a row, top row first. Owned by one thread at a time.
class SharedPicture {
public:
    // nullptr when the system gives no memory for it. `room`: at least so many bytes, for shapes
    // to come.
    static std::unique_ptr<SharedPicture> Make(int width, int height, int stride = 0, size_t room = 0);
    ~SharedPicture();
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    int Fd() const { return fd_; }
    uint32_t* Pixels() const { return pixels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    size_t Size() const { return size_; }
    // Writes every page once: the kernel maps fresh shared memory page by page as it is first
    // written, so whoever fills the picture later does not wait for that.
    void Touch();

private:
    SharedPicture() = default;
    int fd_ = -1;
    uint32_t* pixels_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0, stride_ = 0;
};

// A wl_buffer over shared memory. While the compositor holds it (attached, not released yet) it
// may read it at any time: it is not written then.
class ShmBuffer {
public:
    ShmBuffer() = default;
    ~ShmBuffer() { Release(); }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    // Makes it a `width` x `height` buffer of `format` (it must not be held). The memory stays
    // where it is large enough; `grow` leaves room, for a layer that widens by a pixel a move.
    bool Shape(wl_shm* shm, uint32_t format, int width, int height, int stride, bool grow = false);
    // Shows a picture made elsewhere (the portal's) as it is, its memory now this buffer's.
    bool Adopt(wl_shm* shm, std::unique_ptr<SharedPicture> picture);
    // Attaches it to `surface` (the caller commits); held from now until the compositor lets go.
    void AttachTo(wl_surface* surface);
    // The buffer and its memory go (the compositor keeps what it still shows).
    void Release();
    // Turns the picture upside down (a copy the compositor made bottom row first).
    void FlipRows();

    explicit operator bool() const { return buffer_ != nullptr; }
    wl_buffer* Buffer() const { return buffer_; }
    bool Held() const { return held_; }
    // Runs whenever the compositor lets the buffer go.
    void OnRelease(std::function<void()> f) { onRelease_ = std::move(f); }
    uint32_t* Pixels() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    uint32_t Format() const { return format_; }

private:
    static void Released(void* data, wl_buffer* buffer);
    void Wrap(wl_shm* shm, uint32_t format, int width, int height, int stride);

    std::unique_ptr<SharedPicture> memory_;
    wl_shm_pool* pool_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    int width_ = 0, height_ = 0, stride_ = 0;
    uint32_t format_ = 0;
    bool held_ = false;
    std::function<void()> onRelease_;
};

}  // namespace lumivex::wayland
