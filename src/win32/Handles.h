// Owned handles of the system, each given back exactly once when it goes, and the core's typed
// handles for the system's own.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <type_traits>

#include "core/Types.h"

namespace lumivex::win32 {

// A handle of the system as the core's handle of that kind, and back.
template <class Handle>
Handle ToHandle(const void* h) {
    return Handle{reinterpret_cast<uintptr_t>(h)};
}
template <class T, class Kind>
T FromHandle(SystemHandle<Kind> h) {
    return reinterpret_cast<T>(h.Value());
}

namespace detail {
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct MemoryDCDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct KernelHandleDeleter {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
}  // namespace detail

// A font, brush or bitmap of this program: DeleteObject.
template <class T>
using GdiObject = std::unique_ptr<std::remove_pointer_t<T>, detail::GdiObjectDeleter>;
// A device context of its own (CreateCompatibleDC): DeleteDC.
using MemoryDC = std::unique_ptr<std::remove_pointer_t<HDC>, detail::MemoryDCDeleter>;
using OwnedIcon = std::unique_ptr<std::remove_pointer_t<HICON>, detail::IconDeleter>;
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, detail::MenuDeleter>;
// A kernel object's handle (a process): CloseHandle.
using OwnedHandle = std::unique_ptr<void, detail::KernelHandleDeleter>;

// A window's device context borrowed for a scope (GetDC, or GetWindowDC for the whole window):
// ReleaseDC. No window: the screen's.
class BorrowedDC {
public:
    enum class Area { Client, Window };
    explicit BorrowedDC(HWND window = nullptr, Area area = Area::Client)
        : window_(window), dc_(area == Area::Window ? GetWindowDC(window) : GetDC(window)) {}
    ~BorrowedDC() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    BorrowedDC(const BorrowedDC&) = delete;
    BorrowedDC& operator=(const BorrowedDC&) = delete;
    HDC Get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context; the one it replaced goes back in when this goes.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~Selection() {
        if (old_) SelectObject(dc_, old_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace lumivex::win32
