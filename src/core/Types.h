// Plain value types shared by the core and both desktops.
#pragma once

#include <cstdint>
#include <string>

namespace lumivex {

// Opaque system handle (HWND, HHOOK, HMONITOR, HANDLE, an X window id...). Null means "none".
using Handle = void*;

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
    friend bool operator==(const Rect&, const Rect&) = default;
};

// "%d, %d": the text of a position or a distance.
std::string CoordText(int32_t x, int32_t y);

}  // namespace lumivex
