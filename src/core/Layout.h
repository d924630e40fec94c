// Window layouts in pixels at 96 dpi; the desktops scale them to the screen's density.
#pragma once

#include "Types.h"

namespace lumivex::layout {

struct Box {
    int Left, Top, Width, Height;
};

// Main window: client area and controls.
inline constexpr int MainClientWidth = 164;
inline constexpr int MainClientHeight = 54;
inline constexpr Box BTNstart{48, 8, 65, 25};
inline constexpr Box Lmsg{6, 39, 155, 13};

// Coordinate overlay. Colours are 0xRRGGBB.
inline constexpr int CoordDesignWidth = 68;
inline constexpr int CoordDesignHeight = 34;
inline constexpr int CoordLineHeight = 17;
inline constexpr int CoordTwoLineHeight = 34;
inline constexpr int CoordLabelLeft = 8;
inline constexpr int CoordLabelTop = 2;
inline constexpr int CoordWidthMargin = 13;  // 8 left of the label + 5 right of it
inline constexpr uint32_t PposColour = 0xFFFF96;   // pale yellow
inline constexpr uint32_t PsizeColour = 0xC0DCC0;  // clMoneyGreen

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
