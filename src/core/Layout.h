// Window layouts in pixels at 96 dpi, and the one rule that scales them to a monitor's density.
#pragma once

#include <cstdint>

#include "core/Texts.h"
#include "core/Types.h"

namespace lumivex::layout {

struct Box {
    int Left, Top, Width, Height;
    friend bool operator==(const Box&, const Box&) = default;
};

// The layouts are designed at 96 pixels per inch. A window shows them at the DPI of its monitor:
// every design length v becomes v * dpi / 96 rounded to the nearest pixel, halves away from zero
// (as MulDiv rounds). Windows, fonts, the overlay and the display offset all go through it, so
// the desktops agree to the pixel; at 96 every length stays what it is.
inline constexpr int DesignDpi = 96;
constexpr int Scale(int designPixels, int dpi) {
    const int64_t product = int64_t{designPixels} * dpi;
    const int64_t half = product >= 0 ? DesignDpi / 2 : -(DesignDpi / 2);
    return static_cast<int>((product + half) / DesignDpi);
}
constexpr Box Scale(const Box& b, int dpi) {
    return {Scale(b.Left, dpi), Scale(b.Top, dpi), Scale(b.Width, dpi), Scale(b.Height, dpi)};
}
// A DPI a desktop reported; anything not positive counts as the design density.
constexpr int UsableDpi(int dpi) { return dpi > 0 ? dpi : DesignDpi; }
// Character height of the UI font (LOGFONT height -11 at 96 dpi).
constexpr int UiFontHeight(int dpi) { return Scale(text::FontHeight, dpi); }
// The small (caption and taskbar) icon's side.
inline constexpr int SmallIconSize = 16;

// Main window: client area and controls.
inline constexpr int MainClientWidth = 164;
inline constexpr int MainClientHeight = 54;
inline constexpr Box BTNstart{48, 8, 65, 25};
inline constexpr Box Lmsg{6, 39, 155, 13};

// Coordinate overlay. Colours are 0xRRGGBB.
inline constexpr int CoordDesignWidth = 68;
inline constexpr int CoordLineHeight = 17;
inline constexpr int CoordTwoLineHeight = 34;
inline constexpr int CoordLabelLeft = 8;
inline constexpr int CoordLabelTop = 2;
inline constexpr int CoordLabelHeight = 13;
inline constexpr int CoordLabelRight = 5;  // space right of the label
inline constexpr int CoordWidthMargin = CoordLabelLeft + CoordLabelRight;  // 13
inline constexpr uint32_t PposColour = 0xFFFF96;   // pale yellow
inline constexpr uint32_t PsizeColour = 0xC0DCC0;  // clMoneyGreen

// The overlay at one DPI. Both lines are equally high, so the two-line height is twice the line;
// the width margin is the two label margins, each scaled.
struct CoordMetrics {
    int Dpi;
    int FontHeight;
    int LineHeight;
    int TwoLineHeight;
    int LabelLeft;
    int LabelTop;
    int LabelHeight;
    int WidthMargin;
    int DesignWidth;  // width until the first move fits it to the text
    friend bool operator==(const CoordMetrics&, const CoordMetrics&) = default;
};
constexpr CoordMetrics CoordMetricsFor(int dpi) {
    dpi = UsableDpi(dpi);
    const int line = Scale(CoordLineHeight, dpi);
    return {dpi,
            UiFontHeight(dpi),
            line,
            2 * line,
            Scale(CoordLabelLeft, dpi),
            Scale(CoordLabelTop, dpi),
            Scale(CoordLabelHeight, dpi),
            Scale(CoordLabelLeft, dpi) + Scale(CoordLabelRight, dpi),
            Scale(CoordDesignWidth, dpi)};
}

// Settings dialog (controls in GroupBox1 relative to the group box).
inline constexpr int SettingClientWidth = 187;
inline constexpr int SettingClientHeight = 123;
inline constexpr Box SettingGroupBox{8, 8, 157, 69};
inline constexpr Box Lposx{8, 20, 48, 13};
inline constexpr Box Lposy{8, 43, 48, 13};
inline constexpr Box Eposx{62, 17, 28, 21};
inline constexpr Box Eposy{62, 40, 28, 21};
inline constexpr Box UDposx{90, 17, 16, 21};
inline constexpr Box UDposy{90, 40, 16, 21};
inline constexpr Box SettingOk{8, 88, 80, 23};
inline constexpr Box SettingCancel{98, 88, 80, 23};
inline constexpr int OffsetMin = 0;
inline constexpr int OffsetMax = 40;

// Version dialog.
inline constexpr int VersionClientWidth = 308;
inline constexpr int VersionClientHeight = 103;
inline constexpr Box Iapp{8, 8, 48, 48};
inline constexpr Box Lapp{64, 12, 85, 13};
inline constexpr Box Lcopyright{64, 36, 238, 13};
inline constexpr Box VersionOk{116, 72, 75, 23};

// The Linux help viewer: its first size and the contents' width (the compiled help's window has
// the same), and the height of its row of buttons. The user may resize it.
inline constexpr int HelpViewerWidth = 680;
inline constexpr int HelpViewerHeight = 500;
inline constexpr int HelpContentsWidth = 200;
inline constexpr int HelpButtonHeight = 23;

// Where a dialog of the given outer size goes: centred on its owner's outer rectangle, then kept
// whole inside the work area of the owner's monitor (an empty area means no such limit).
constexpr Point CentreOn(const Rect& owner, int width, int height, const Rect& workArea) {
    int left = owner.Left + (owner.Width() - width) / 2;
    int top = owner.Top + (owner.Height() - height) / 2;
    if (workArea.Width() > 0 && workArea.Height() > 0) {
        if (left + width > workArea.Right) left = workArea.Right - width;
        if (top + height > workArea.Bottom) top = workArea.Bottom - height;
        if (left < workArea.Left) left = workArea.Left;
        if (top < workArea.Top) top = workArea.Top;
    }
    return {left, top};
}

}  // namespace lumivex::layout
