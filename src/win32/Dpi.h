// Per-monitor DPI on every Windows version the program runs on.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace lumivex::win32 {

// The process is per-monitor aware, so every coordinate is physical and each
// window lays itself out at its monitor's DPI with layout::Scale.
// Asks for per-monitor (v2) awareness where the manifest did not get it; a refusal is not an error.
void EnablePerMonitorDpiAwareness();
int SystemDpi();  // LOGPIXELSY of the screen
int DpiOfMonitor(HMONITOR monitor);
int DpiOfWindow(HWND window);  // null: the primary monitor's
// Outer size of a window with the given client size, with the frame it has at `dpi`.
SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// For WM_NCCREATE: a frame that follows the DPI also under the first per-monitor awareness.
void EnableNonClientScaling(HWND window);

}  // namespace lumivex::win32
