// The snapshot window: a borderless window over the virtual screen showing the picture captured
// when tracking starts. Its mouse events drive the core's rubber band, which is drawn into the
// picture with the system's focus rectangle.
#include "win32/Win32Desktop.h"

#include <stdexcept>

#include "core/Texts.h"
#include "win32/Controls.h"
#include "win32/Utf16.h"

namespace lumivex::win32 {

namespace {

constexpr DWORD DesktopStyle = WS_POPUP;
constexpr DWORD DesktopExStyle = WS_EX_TOOLWINDOW;

ShiftState ShiftOf(WPARAM keys) {
    ShiftState s;
    s.Left = (keys & MK_LBUTTON) != 0;
    s.Right = (keys & MK_RBUTTON) != 0;
    s.Middle = (keys & MK_MBUTTON) != 0;
    return s;
}

}  // namespace

Point Win32Desktop::CreateDesktopWindow(int width, int height) {
    const std::wstring className = Wide("TDesktopForm");
    // Never erased: the picture covers everything.
    RegisterWindowClass(instance_, className.c_str(), DesktopWndProc, nullptr);
    snapshot_ = CreateWindowExW(DesktopExStyle, className.c_str(), Wide(text::DesktopCaption).c_str(), DesktopStyle,
                                0, 0, width, height, main_, nullptr, instance_, this);
    if (!snapshot_) throw std::runtime_error("CreateWindowExW (snapshot window) failed");

    // One picture for the program's life, in the screen's own format, reused by every capture.
    {
        const BorrowedDC screen;
        pictureDC_.reset(CreateCompatibleDC(screen.Get()));
        picture_.reset(CreateCompatibleBitmap(screen.Get(), width, height));
    }
    pictureWidth_ = pictureHeight_ = 0;
    if (pictureDC_ && picture_) {
        pictureSelection_ = std::make_unique<Selection>(pictureDC_.get(), picture_.get());
        BITMAP info{};
        if (GetObjectW(picture_.get(), sizeof info, &info)) {
            pictureWidth_ = info.bmWidth;
            pictureHeight_ = info.bmHeight;
        }
    }
    return {pictureWidth_, pictureHeight_};
}

void Win32Desktop::DestroyDesktopWindow() {
    if (snapshot_) DestroyWindow(snapshot_);
    snapshot_ = nullptr;
    // The bitmap out of the DC, then each gone.
    pictureSelection_.reset();
    picture_.reset();
    pictureDC_.reset();
    pictureWidth_ = pictureHeight_ = 0;
}

void Win32Desktop::SetDesktopGeometry(const Rect& bounds) {
    if (!snapshot_) return;
    SetWindowPos(snapshot_, nullptr, bounds.Left, bounds.Top, bounds.Width(), bounds.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The copy's success is not looked at: a failed one leaves the old picture, shown all the same.
CaptureResult Win32Desktop::CaptureScreen(const Rect& source) {
    if (!pictureDC_ || !picture_) return {};
    const BorrowedDC screen(GetDesktopWindow(), BorrowedDC::Area::Window);
    if (!screen) return {};
    BitBlt(pictureDC_.get(), 0, 0, pictureWidth_, pictureHeight_, screen.Get(), source.Left, source.Top, SRCCOPY);
    return {};
}

void Win32Desktop::ShowDesktopWindow() {
    if (!snapshot_) return;
    // Shown active: keys typed while tracking go to the picture, not to a window beneath it.
    ShowWindow(snapshot_, SW_SHOW);
    // Above every ordinary window; the topmost overlay stays above it.
    SetWindowPos(snapshot_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UpdateWindow(snapshot_);
}

void Win32Desktop::HideDesktopWindow() {
    if (!snapshot_) return;
    // Esc with the button still held: the hidden window must not keep the mouse.
    if (GetCapture() == snapshot_) ReleaseCapture();
    ShowWindow(snapshot_, SW_HIDE);
}

FocusHolder Win32Desktop::FocusedWindow() {
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) return FocusHolder::Nobody;
    return snapshot_ && foreground == snapshot_ ? FocusHolder::Snapshot : FocusHolder::Other;
}

void Win32Desktop::InvalidateDesktop() {
    if (snapshot_) InvalidateRect(snapshot_, nullptr, FALSE);
}

void Win32Desktop::InvalidateDesktopRect(const Rect& client) {
    if (!snapshot_) return;
    RECT r{client.Left, client.Top, client.Right, client.Bottom};
    InvalidateRect(snapshot_, &r, FALSE);
}

void Win32Desktop::DrawFocusRect(const Rect& client) {
    if (!pictureDC_) return;
    RECT r{client.Left, client.Top, client.Right, client.Bottom};
    ::DrawFocusRect(pictureDC_.get(), &r);
}

LRESULT CALLBACK Win32Desktop::DesktopWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (auto* self = WindowState<Win32Desktop>(hwnd, msg, lParam)) return self->OnDesktopMessage(hwnd, msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Win32Desktop::OnDesktopMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 0;
    case WM_DPICHANGED:
        return 0;  // it covers the virtual screen, in physical pixels, at every DPI
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc && pictureDC_) {
            const RECT& u = ps.rcPaint;
            BitBlt(dc, u.left, u.top, u.right - u.left, u.bottom - u.top, pictureDC_.get(), u.left, u.top, SRCCOPY);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const MouseEvent mouse = WindowMouseEvent(msg, lParam);
        // A drag stays with this window until the release, also over the overlay.
        if (msg == WM_LBUTTONDOWN) SetCapture(hwnd);
        Deliver(SnapshotMouseEvent{mouse, ShiftOf(wParam)});
        if (msg == WM_LBUTTONUP && GetCapture() == hwnd) ReleaseCapture();
        return 0;
    }
    case WM_CLOSE:
        return 0;  // only the main window's close ends it
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace lumivex::win32
