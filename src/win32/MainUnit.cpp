// The main window: start button, hint, context menu, the start timer; each is an event for the
// core's main form.
#include "win32/Win32Desktop.h"

#include <windowsx.h>

#include <stdexcept>

#include "core/Layout.h"
#include "core/Texts.h"
#include "win32/Controls.h"
#include "win32/Dpi.h"
#include "win32/Utf16.h"

namespace lumivex::win32 {

namespace {

constexpr DWORD MainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD MainExStyle = WS_EX_CONTROLPARENT;
constexpr UINT_PTR StartTimerId = 1;

// Control ids; none collides with IDOK / IDCANCEL, which the dialog keys send.
constexpr int IdBTNstart = 101;
constexpr int IdLmsg = 102;

// WM_CONTEXTMENU from the keyboard (menu key, Shift+F10) carries the point (-1, -1); compared by
// coordinates, as the 32 bits may or may not reach the 64-bit lParam sign-extended.
bool FromKeyboard(LPARAM lParam) { return GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1; }

// Popup menu commands.
enum MenuCommand : UINT {
    IdPMIstart = 201,
    IdPMIsetting,
    IdPMIhelp,
    IdPMIversion,
    IdPMIexit,
};

}  // namespace

void Win32Desktop::CreateMainWindow() {
    const std::wstring className = Wide(text::MainClassName);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance_;
    wc.hIcon = LoadIconW(instance_, L"MAINICON");
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = className.c_str();
    RegisterClassExW(&wc);

    // Designed at 0, 0, on the primary monitor, at its DPI; the settings move it before it is
    // first shown, and a monitor of another DPI then lays it out anew (WM_DPICHANGED).
    mainLayout_ = std::make_unique<ScaledWindow>(DpiOfWindow(nullptr), layout::MainClientWidth,
                                                 layout::MainClientHeight, MainStyle, MainExStyle);
    const SIZE outer = mainLayout_->OuterSize();
    main_ = CreateWindowExW(MainExStyle, className.c_str(), Wide(text::MainCaption).c_str(), MainStyle, 0, 0, outer.cx,
                            outer.cy, nullptr, nullptr, instance_, this);
    if (!main_) throw std::runtime_error("CreateWindowExW (main window) failed");
    mainLayout_->hwnd = main_;
    // Created on another monitor than asked (or the primary's DPI misread): lay it out for the
    // DPI it really has.
    if (const int dpi = DpiOfWindow(main_); dpi != mainLayout_->Dpi()) {
        mainLayout_->SetDpi(dpi);
        const SIZE size = mainLayout_->OuterSize();
        SetWindowPos(main_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RememberRestoredPos();

    btnStart_ = mainLayout_->Add(main_, L"BUTTON", text::StartButton, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
                                 layout::BTNstart, IdBTNstart);
    // The hint sizes itself to its text in the font actually used.
    lmsg_ = mainLayout_->Add(main_, L"STATIC", text::EscHint, SS_LEFT | SS_NOPREFIX, layout::Lmsg, IdLmsg,
                             ScaledWindow::Sizing::FitText);
    SetMainSmallIcon();
    mainLayout_->afterRescale = [this] { SetMainSmallIcon(); };

    pmMain_.reset(CreatePopupMenu());
    HMENU menu = pmMain_.get();
    AppendMenuW(menu, MF_STRING, IdPMIstart, Wide(text::MenuStart).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IdPMIsetting, Wide(text::MenuSetting).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IdPMIhelp, Wide(text::MenuHelp).c_str());
    AppendMenuW(menu, MF_STRING, IdPMIversion, Wide(text::MenuVersion).c_str());
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IdPMIexit, Wide(text::MenuExit).c_str());
}

void Win32Desktop::SetMainSmallIcon() {
    // The caption's icon at the window's DPI, drawn from the icon's own images, not stretched.
    const int side = mainLayout_->Scale(layout::SmallIconSize);
    OwnedIcon icon(static_cast<HICON>(LoadImageW(instance_, L"MAINICON", IMAGE_ICON, side, side, 0)));
    if (!icon) return;
    SendMessageW(main_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon.get()));
    mainSmallIcon_ = std::move(icon);  // the one it replaced is no longer shown
}

void Win32Desktop::SetMainVisible(bool visible) {
    if (main_) ShowWindow(main_, visible ? SW_SHOWNA : SW_HIDE);
}

void Win32Desktop::ActivateMainWindow() {
    if (!main_) return;
    ::SetForegroundWindow(main_);
    if (btnStart_ && !IsIconic(main_)) SetFocus(btnStart_);
}

void Win32Desktop::RememberRestoredPos() {
    if (!main_ || IsIconic(main_) || IsZoomed(main_)) return;
    RECT r;
    if (GetWindowRect(main_, &r)) restoredPos_ = {r.left, r.top};
}

Point Win32Desktop::MainWindowPos() {
    if (!main_) return {0, 0};
    // Minimised, the window's own rectangle is the icon's place; the last restored place is kept
    // in screen coordinates (the placement record would give work-area coordinates).
    if (!IsIconic(main_)) RememberRestoredPos();
    return {restoredPos_.x, restoredPos_.y};
}

void Win32Desktop::SetMainWindowPos(Point pos) {
    if (!main_) return;
    if (IsIconic(main_)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(main_, &placement);
        OffsetRect(&placement.rcNormalPosition, pos.X - restoredPos_.x, pos.Y - restoredPos_.y);
        SetWindowPlacement(main_, &placement);
        restoredPos_ = {pos.X, pos.Y};
        return;
    }
    SetWindowPos(main_, nullptr, pos.X, pos.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // On a monitor of another DPI the system's suggested rectangle may have shifted the window:
    // the stored place is where its corner goes.
    RECT r;
    if (GetWindowRect(main_, &r) && (r.left != pos.X || r.top != pos.Y))
        SetWindowPos(main_, nullptr, pos.X, pos.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RememberRestoredPos();
}

void Win32Desktop::CloseMainWindow() {
    // Posted, so the close runs from the loop exactly as the close box's does, not inside the
    // menu handler that asked for it.
    if (main_) PostMessageW(main_, WM_CLOSE, 0, 0);
}

void Win32Desktop::SetStartTimer(bool enabled, int intervalMs) {
    if (!main_) return;
    if (enabled)
        SetTimer(main_, StartTimerId, static_cast<UINT>(intervalMs), nullptr);
    else
        KillTimer(main_, StartTimerId);
}

void Win32Desktop::ShowMainMenu(LPARAM lParam) {
    POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (FromKeyboard(lParam)) {
        // From the keyboard (Shift+F10, the menu key): at the client area's origin.
        at = {0, 0};
        ClientToScreen(main_, &at);
    }
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(pmMain_.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, 0,
                       main_, nullptr));
    switch (command) {
    case IdPMIstart: Deliver(MainEvent::MenuStart); break;
    case IdPMIsetting: Deliver(MainEvent::MenuSetting); break;
    case IdPMIhelp: Deliver(MainEvent::MenuHelp); break;
    case IdPMIversion: Deliver(MainEvent::MenuVersion); break;
    case IdPMIexit: Deliver(MainEvent::MenuExit); break;
    default: break;  // dismissed
    }
}

LRESULT CALLBACK Win32Desktop::MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (auto* self = WindowState<Win32Desktop>(hwnd, msg, lParam)) return self->OnMainMessage(hwnd, msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT Win32Desktop::OnMainMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (msg == WM_NCCREATE) EnableNonClientScaling(hwnd);
    if (mainLayout_ && hwnd == main_ && mainLayout_->OnDpiMessage(msg, wParam, lParam, result)) return result;
    // Another start's request (or this start's own /start): the request and nothing else; any other
    // content is not the request and is ignored.
    if (msg != 0 && msg == StartRequestMessage() && hwnd == main_) {
        if (wParam != 0 || lParam != 0) return 0;
        bool taken = false;
        Deliver(StartRequestEvent{&taken});
        return taken ? StartTaken : 0;
    }
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The button's click, or Enter without a default button, which presses the focused button
        // if any. Esc (IDCANCEL) does nothing here.
        if ((id == IdBTNstart && HIWORD(wParam) == BN_CLICKED) || (id == IDOK && btnStart_ && GetFocus() == btnStart_))
            Deliver(MainEvent::StartButton);
        return 0;
    }
    case WM_CONTEXTMENU:
        // The menu belongs to the client area (and to the keyboard's menu key, point -1, -1); the
        // caption and the borders keep the system's own menu.
        if (FromKeyboard(lParam) || SendMessageW(hwnd, WM_NCHITTEST, 0, lParam) == HTCLIENT) {
            ShowMainMenu(lParam);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == StartTimerId) {
            Deliver(MainEvent::StartTimer);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (btnStart_) SetFocus(btnStart_);
        return 0;
    case WM_CURSORMOVED:
        CursorMoved();
        return 0;
    case WM_COPYPENDING:
        CopyPending();
        return 0;
    case WM_WINDOWPOSCHANGED:
        if (hwnd == main_) RememberRestoredPos();
        break;
    case WM_CLOSE:
        // Never refused: the close goes on whatever the core reports.
        Deliver(MainEvent::Close);
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        if (hwnd == main_) {
            main_ = nullptr;
            btnStart_ = nullptr;
            lmsg_ = nullptr;
            PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace lumivex::win32
