// Plain value types shared by the core and both desktops.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace lumivex {

// A handle of the desktop's: a small value it hands out and takes back, of one kind (a window of
// any program, a monitor, a hook, the instance lock, a process the desktop started). What the value means is the
// desktop's (an HWND, an X window id, a file descriptor, a monitor's index...). Zero means none;
// handles of different kinds never mix.
template <class Kind>
class SystemHandle {
public:
    constexpr SystemHandle() = default;
    constexpr SystemHandle(std::nullptr_t) {}
    constexpr explicit SystemHandle(uintptr_t value) : value_(value) {}
    constexpr uintptr_t Value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }
    friend constexpr bool operator==(SystemHandle, SystemHandle) = default;
    friend constexpr bool operator==(SystemHandle h, std::nullptr_t) { return h.value_ == 0; }

private:
    uintptr_t value_ = 0;
};
using WindowHandle = SystemHandle<struct WindowTag>;
using MonitorHandle = SystemHandle<struct MonitorTag>;
using HookHandle = SystemHandle<struct HookTag>;
using LockHandle = SystemHandle<struct LockTag>;
using ProcessHandle = SystemHandle<struct ProcessTag>;

struct Point {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Right and Bottom are exclusive.
struct Rect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    constexpr int32_t Width() const { return Right - Left; }
    constexpr int32_t Height() const { return Bottom - Top; }
    constexpr bool Contains(Point p) const { return Left <= p.X && p.X < Right && Top <= p.Y && p.Y < Bottom; }
    // No pixel at all (also when Right < Left or Bottom < Top).
    constexpr bool Empty() const { return Right <= Left || Bottom <= Top; }
    // The same rectangle moved by (dx, dy).
    constexpr Rect Offset(int32_t dx, int32_t dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The pixels both hold; Empty() when they do not meet.
constexpr Rect Intersection(const Rect& a, const Rect& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

// True when they share a pixel.
constexpr bool Overlap(const Rect& a, const Rect& b) { return !Intersection(a, b).Empty(); }

// The smallest rectangle holding both; an empty one adds nothing.
constexpr Rect Union(const Rect& a, const Rect& b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

// The first rectangle holding the point, else the nearest one to it (straight-line distance to its
// nearest pixel; the first of equals); none for an empty list. How a point off every monitor finds
// its monitor.
std::optional<size_t> NearestRect(std::span<const Rect> rects, Point pt);

// "%d, %d": the text of a position or a distance.
std::string CoordText(int32_t x, int32_t y);

}  // namespace lumivex
