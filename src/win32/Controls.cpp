/*
 * Wraps the Win32 calls for class registration, fonts, child controls, text measuring and mouse
 * translation. It keeps no state of its own, so the handles it makes go straight to the caller. A
 * class must be registered before a control of it is created.
 */
#include "win32/Controls.h"

#include <windowsx.h>

#include "core/Texts.h"
#include "win32/Handles.h"
#include "win32/Utf16.h"

namespace lumivex::win32 {

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A name already registered keeps its first procedure and brush, even if a later call passes
    // others.
    if (GetClassInfoExW(instance, name, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

// A class background may be a system colour index plus one in place of a real brush: index 15
// becomes 16. There is nothing to delete.
HBRUSH ButtonFaceBrush() { return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)); }

HFONT CreateUiFont(int pixelHeight) {
    // A negative height asks for character height, a positive one for cell height. The caller owns
    // the font.
    return CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       Wide(text::FontFace).c_str());
}

HWND CreateControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int left, int top,
                   int width, int height, int id, HFONT font, DWORD exStyle, void* state) {
    HWND control = CreateWindowExW(exStyle, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, left, top,
                                   width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), state);
    // The control does not take ownership, so the font must outlive it.
    if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

int TextWidth(HFONT font, const std::wstring& text) {
    const BorrowedDC screen;
    if (!screen) return 0;
    const Selection selected(screen.Get(), font);
    SIZE size{0, 0};
    GetTextExtentPoint32W(screen.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

MouseEvent WindowMouseEvent(UINT msg, LPARAM lParam) {
    MouseEvent e;
    // The macros keep the sign: during a capture the cursor can be left of the window, and a low
    // word of 0xFFFB gives -5.
    e.point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case WM_LBUTTONDOWN: e = {MouseAction::Press, e.point, MouseButton::Left}; break;
    case WM_LBUTTONUP: e = {MouseAction::Release, e.point, MouseButton::Left}; break;
    case WM_RBUTTONDOWN: e = {MouseAction::Press, e.point, MouseButton::Right}; break;
    case WM_RBUTTONUP: e = {MouseAction::Release, e.point, MouseButton::Right}; break;
    case WM_MBUTTONDOWN: e = {MouseAction::Press, e.point, MouseButton::Middle}; break;
    case WM_MBUTTONUP: e = {MouseAction::Release, e.point, MouseButton::Middle}; break;
    default: break;  // WM_MOUSEMOVE
    }
    return e;
}

}  // namespace lumivex::win32
