/*
 * Creates dialog windows and runs their modal loop. DialogWindow works out the size from the
 * owner's DPI, CreateDialogWindow centres and creates the window, and RunModal then pumps messages
 * until the caller's flag is set. OnDialogFrameMessage is the hook for the dialog's procedure and
 * already runs during creation.
 */
#include "win32/Dialogs.h"

#include <stdexcept>

#include "core/Layout.h"
#include "win32/Controls.h"
#include "win32/Dpi.h"
#include "win32/Utf16.h"

namespace lumivex::win32 {

// The flag is a reference read again before each message, so a handler dispatched from this loop
// can end it. The dialog itself is not destroyed here.
void RunModal(HWND dialog, HWND owner, const bool& done) {
    // An owner that was already disabled, say by an outer modal loop, stays disabled afterwards.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    MSG msg;
    while (!done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT is posted again with its exit code so that the enclosing message loop ends
            // too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        // Handles keys such as Tab and Enter, and has already dispatched the message when it
        // returns true.
        if (IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The owner must be enabled before the dialog goes, or the system activates some other window.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (owner) SetActiveWindow(owner);
}

namespace {

// Both styles serve the size calculation and the creation; they must match or the client area
// comes out wrong.
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD DialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

}  // namespace

DialogWindow::DialogWindow(Win32Desktop& desktopObject, HWND ownerWindow, int clientWidth, int clientHeight)
    : desktop(desktopObject),
      owner(ownerWindow),
      window(DpiOfWindow(ownerWindow), clientWidth, clientHeight, DialogStyle, DialogExStyle) {}

void CreateDialogWindow(HINSTANCE instance, DialogWindow& dialog, const wchar_t* className, WNDPROC proc,
                        const std::string& caption, void* state) {
    RegisterWindowClass(instance, className, proc, ButtonFaceBrush());
    // Made at its final place and size on the owner's monitor, so it has that monitor's DPI from
    // the start.
    const SIZE size = dialog.window.OuterSize();
    // Without an owner, the primary screen is what the dialog is centred on.
    RECT ownerRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (dialog.owner) GetWindowRect(dialog.owner, &ownerRect);
    RECT work{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromRect(&ownerRect, MONITOR_DEFAULTTONEAREST), &monitor)) work = monitor.rcWork;
    const Point place = layout::CentreOn({ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom}, size.cx,
                                         size.cy, {work.left, work.top, work.right, work.bottom});
    HWND hwnd = CreateWindowExW(DialogExStyle, className, Wide(caption).c_str(), DialogStyle, place.X, place.Y, size.cx,
                                size.cy, dialog.owner, nullptr, instance, state);
    if (!hwnd) throw std::runtime_error("CreateWindowExW (" + Utf8(className) + ") failed");
    dialog.window.hwnd = hwnd;
}

bool OnDialogFrameMessage(DialogWindow& dialog, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_NCCREATE) {
        // Stored already here because more messages arrive before CreateWindowExW returns. False
        // lets the procedure carry on with its own handling of WM_NCCREATE.
        dialog.window.hwnd = hwnd;
        EnableNonClientScaling(hwnd);
        return false;
    }
    return dialog.window.OnDpiMessage(msg, wParam, lParam, result);
}

}  // namespace lumivex::win32
