// What every window of the program is made of: its class, its state, the UI font, child
// controls, and its mouse messages in the core's terms.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "core/Events.h"

namespace lumivex::win32 {

// Registers a window class of this program once; later calls find it registered. A null brush
// leaves the background to the window itself.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background);
HBRUSH ButtonFaceBrush();

// The state a window was created with (CreateWindowExW's last argument), kept in its user data
// from WM_NCCREATE on; null before. Every window procedure of this program finds its object so.
template <class T>
T* WindowState(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}
// The UI font, Tahoma with the given character height in pixels.
HFONT CreateUiFont(int pixelHeight);

// A child control of `parent` with the given font (none: the system font); pixels as given;
// `state` goes to its procedure as to any window's (WindowState).
HWND CreateControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
                   int left, int top, int width, int height, int id, HFONT font, DWORD exStyle = 0,
                   void* state = nullptr);

// Width in pixels of a text drawn in a font.
int TextWidth(HFONT font, const std::wstring& text);

// A mouse message of one of the program's windows (a move, a button going down or up) as the
// core's mouse event at the client point.
MouseEvent WindowMouseEvent(UINT msg, LPARAM lParam);

}  // namespace lumivex::win32
