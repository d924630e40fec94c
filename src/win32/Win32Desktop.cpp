#include "win32/Win32Desktop.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::win32 {

namespace {

// The desktop the hooks deliver to, while it lives.
Win32Desktop* hookTarget = nullptr;

// A key record of the keyboard hook in the core's terms.
KeyEvent KeyOf(WPARAM message, const KBDLLHOOKSTRUCT& record) {
    KeyEvent e;
    switch (record.vkCode) {
    case VK_ESCAPE: e.key = Key::Escape; break;
    case 'C': e.key = Key::C; break;
    case VK_INSERT: e.key = Key::Insert; break;
    case VK_LEFT: e.key = Key::Left; break;
    case VK_RIGHT: e.key = Key::Right; break;
    case VK_UP: e.key = Key::Up; break;
    case VK_DOWN: e.key = Key::Down; break;
    default: e.key = Key::Other; break;
    }
    e.pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    e.systemKey = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    // The hook runs before the key changes the key state: this is what was held before it.
    e.ctrl = GetAsyncKeyState(VK_CONTROL) < 0;
    e.shift = GetAsyncKeyState(VK_SHIFT) < 0;
    return e;
}

// A mouse record of the mouse hook in the core's terms; none for what the program never watches
// (the X buttons).
std::optional<MouseEvent> MouseOf(WPARAM message, const MSLLHOOKSTRUCT& record) {
    const Point pt{record.pt.x, record.pt.y};
    switch (message) {
    case WM_MOUSEMOVE: return MouseEvent{MouseAction::Move, pt, MouseButton::NoButton};
    case WM_LBUTTONDOWN: return MouseEvent{MouseAction::Press, pt, MouseButton::Left};
    case WM_LBUTTONUP: return MouseEvent{MouseAction::Release, pt, MouseButton::Left};
    case WM_RBUTTONDOWN: return MouseEvent{MouseAction::Press, pt, MouseButton::Right};
    case WM_RBUTTONUP: return MouseEvent{MouseAction::Release, pt, MouseButton::Right};
    case WM_MBUTTONDOWN: return MouseEvent{MouseAction::Press, pt, MouseButton::Middle};
    case WM_MBUTTONUP: return MouseEvent{MouseAction::Release, pt, MouseButton::Middle};
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: return MouseEvent{MouseAction::Wheel, pt, MouseButton::NoButton};
    default: return std::nullopt;
    }
}

// The low-level hook procedures: each translates the system's record, hands it to the core, and
// always passes the event on (Deliver never throws: a handler's failure is the error box).
LRESULT CALLBACK KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode == HC_ACTION && hookTarget != nullptr)
        hookTarget->Deliver(KeyOf(wParam, *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)));
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode == HC_ACTION && hookTarget != nullptr) {
        if (const auto e = MouseOf(wParam, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam))) hookTarget->Deliver(*e);
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

BOOL CALLBACK MonitorThunk(HMONITOR monitor, HDC, LPRECT area, LPARAM data) {
    auto callback = reinterpret_cast<MonitorEnumCallback>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT r = GetMonitorInfoW(monitor, &info) ? info.rcMonitor : *area;
    return callback(ToHandle<MonitorHandle>(monitor), Rect{r.left, r.top, r.right, r.bottom}, DpiOfMonitor(monitor))
               ? TRUE
               : FALSE;
}

}  // namespace

// --- Text, layout and controls ---------------------------------------------------------------

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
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

HBRUSH ButtonFaceBrush() { return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)); }

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

HFONT CreateUiFont(int pixelHeight) {
    return CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       Wide(text::FontFace).c_str());
}

HWND CreateControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style, int left, int top,
                   int width, int height, int id, HFONT font, DWORD exStyle, void* state) {
    HWND control = CreateWindowExW(exStyle, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, left, top,
                                   width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), state);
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

void RunModal(HWND dialog, HWND owner, const bool& done) {
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    MSG msg;
    while (!done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The owner must be enabled before the dialog goes, or the system activates some other window.
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    if (owner) SetActiveWindow(owner);
}

// --- Windows laid out at their DPI -----------------------------------------------------------------

ScaledWindow::ScaledWindow(int dpi, int clientWidth, int clientHeight, DWORD style, DWORD exStyle)
    : dpi_(layout::UsableDpi(dpi)),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight),
      style_(style),
      exStyle_(exStyle),
      font_(CreateUiFont(layout::UiFontHeight(dpi_))) {}

ScaledWindow::~ScaledWindow() = default;

SIZE ScaledWindow::OuterSizeAt(int dpi) const {
    return win32::OuterSize(layout::Scale(clientWidth_, dpi), layout::Scale(clientHeight_, dpi), style_, exStyle_, dpi);
}

HWND ScaledWindow::Add(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
                       const layout::Box& box, int id, Sizing sizing, DWORD exStyle) {
    HWND control = CreateControl(parent, className, text, style, 0, 0, 0, 0, id,
                                 sizing == Sizing::Unscaled ? nullptr : font_.get(), exStyle);
    if (!control) return nullptr;
    items_.push_back({control, box, sizing});
    Place(items_.back());
    return control;
}

void ScaledWindow::Place(const Item& item) const {
    const layout::Box b = layout::Scale(item.box, dpi_);
    int width = b.Width, height = b.Height;
    if (item.sizing == Sizing::FitText) {
        const int n = GetWindowTextLengthW(item.hwnd);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(item.hwnd, text.data(), n + 1)));
        width = TextWidth(font_.get(), text);
    } else if (item.sizing == Sizing::Unscaled) {
        width = item.box.Width;
        height = item.box.Height;
    }
    SetWindowPos(item.hwnd, nullptr, b.Left, b.Top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScaledWindow::SetDpi(int dpi) {
    dpi = layout::UsableDpi(dpi);
    if (dpi != dpi_) {
        dpi_ = dpi;
        GdiObject<HFONT> font(CreateUiFont(layout::UiFontHeight(dpi_)));
        for (const Item& item : items_)
            if (item.sizing != Sizing::Unscaled)
                SendMessageW(item.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
        font_ = std::move(font);  // the old one goes once no control uses it
    }
    for (const Item& item : items_) Place(item);
    if (afterRescale) afterRescale();
    if (hwnd) InvalidateRect(hwnd, nullptr, TRUE);
}

bool ScaledWindow::OnDpiMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_GETDPISCALEDSIZE) {
        // The exact size of the layout at the new DPI, not the old size stretched.
        *reinterpret_cast<SIZE*>(lParam) = OuterSizeAt(layout::UsableDpi(LOWORD(wParam)));
        result = TRUE;
        return true;
    }
    if (msg != WM_DPICHANGED) return false;
    const RECT suggested = *reinterpret_cast<const RECT*>(lParam);
    SetDpi(HIWORD(wParam));
    if (hwnd)
        SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    result = 0;
    return true;
}

namespace {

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
        dialog.window.hwnd = hwnd;
        EnableNonClientScaling(hwnd);
        return false;
    }
    return dialog.window.OnDpiMessage(msg, wParam, lParam, result);
}

// --- The desktop object ------------------------------------------------------------------------

Win32Desktop::Win32Desktop(HINSTANCE instance) : instance_(instance) {}

Win32Desktop::~Win32Desktop() {
    if (hookTarget == this) hookTarget = nullptr;
}

// --- Process, single instance, errors ------------------------------------------------------------

InstanceLock Win32Desktop::AcquireInstanceLock(const std::string& name) {
    // A named mutex, created owned. The name is plain ASCII, the same in every ANSI code page.
    SetLastError(0);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    const DWORD error = GetLastError();
    const LockHandle lock = ToHandle<LockHandle>(mutex);
    if (mutex == nullptr) return {lock, LockState::Failed};
    if (error == ERROR_ALREADY_EXISTS) return {lock, LockState::HeldElsewhere};
    return {lock, error == 0 ? LockState::Owned : LockState::Failed};
}

void Win32Desktop::ReleaseInstanceLock(LockHandle lock) { ReleaseMutex(FromHandle<HANDLE>(lock)); }

void Win32Desktop::CloseInstanceLock(LockHandle lock) { CloseHandle(FromHandle<HANDLE>(lock)); }

WindowHandle Win32Desktop::FindTopLevelWindow(const char* className, const std::string& title) {
    const std::wstring wideTitle = Wide(title);
    if (className == nullptr) return ToHandle<WindowHandle>(FindWindowW(nullptr, wideTitle.c_str()));
    return ToHandle<WindowHandle>(FindWindowW(Wide(className).c_str(), wideTitle.c_str()));
}

void Win32Desktop::SetForegroundWindow(WindowHandle window) { ::SetForegroundWindow(FromHandle<HWND>(window)); }

bool Win32Desktop::InitializeApplication(const std::string&) {
    // The error box caption is the fixed application title; the main window owns the taskbar
    // button by being an ordinary unowned top-level window. A Windows session always has its
    // desktop.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return true;
}

void Win32Desktop::RunMessageLoop() {
    FlushCoordWindow();  // what the creation event set, before any event arrives
    ShowWindow(main_, SW_SHOWDEFAULT);
    if (btnStart_) SetFocus(btnStart_);
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got < 0) break;
        if (main_ && IsDialogMessageW(main_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32Desktop::ShowError(const std::string& message) {
    HWND owner = main_ && IsWindow(main_) ? main_ : nullptr;
    MessageBoxW(owner, Wide(message).c_str(), Wide(text::ApplicationTitle).c_str(), MB_OK | MB_ICONSTOP);
}

std::string Win32Desktop::ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return Utf8(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string Win32Desktop::SettingsDirectory(const std::string& exeDir) { return exeDir; }

// --- Screen ----------------------------------------------------------------------------------

Rect Win32Desktop::VirtualScreen() {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void Win32Desktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    RECT r{clip.Left, clip.Top, clip.Right, clip.Bottom};
    ::EnumDisplayMonitors(nullptr, &r, MonitorThunk, reinterpret_cast<LPARAM>(callback));
}

MonitorHandle Win32Desktop::MonitorFromPoint(Point pt) {
    return ToHandle<MonitorHandle>(::MonitorFromPoint(POINT{pt.X, pt.Y}, MONITOR_DEFAULTTONEAREST));
}

Point Win32Desktop::CursorPos() {
    POINT p{0, 0};
    if (!GetCursorPos(&p)) return {0, 0};
    return {p.x, p.y};
}

// --- Clipboard and cursor -------------------------------------------------------------------

const char* Win32Desktop::LineBreak() { return "\r\n"; }

// Unicode text, owned by the main window (which lives as long as the program); the system makes
// the ANSI form for those who ask for it. A clipboard another program holds open is left alone.
void Win32Desktop::SetClipboardText(const std::string& text) {
    const std::wstring wide = Wide(text);
    const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return;
    if (void* p = GlobalLock(memory)) {
        memcpy(p, wide.c_str(), bytes);
        GlobalUnlock(memory);
    }
    if (!OpenClipboard(main_)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // The system owns the memory once it is on the clipboard.
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    CloseClipboard();
}

// The system tells the window under the cursor (or holding the mouse) of the move, but not the
// low-level mouse hook, which sees only the mouse's own input: the move is reported to the core from
// the loop, as the hook reports those.
void Win32Desktop::MoveCursorTo(Point pt) {
    if (SetCursorPos(pt.X, pt.Y) && main_ != nullptr) PostMessageW(main_, WM_CURSORMOVED, 0, 0);
}

void Win32Desktop::CursorMoved() {
    if (mouseHook_ != nullptr) Deliver(MouseEvent{MouseAction::Move, CursorPos(), MouseButton::NoButton});
}

// --- Global input ----------------------------------------------------------------------------

HookHandle Win32Desktop::SetHook(HookKind kind) {
    hookTarget = this;
    const bool keyboard = kind == HookKind::Keyboard;
    const HookHandle hook = ToHandle<HookHandle>(SetWindowsHookExW(keyboard ? WH_KEYBOARD_LL : WH_MOUSE_LL,
                                                                   keyboard ? KeyboardHookProc : MouseHookProc, instance_, 0));
    if (!keyboard) mouseHook_ = hook;
    return hook;
}

void Win32Desktop::Unhook(HookHandle hook) {
    if (hook == mouseHook_) mouseHook_ = nullptr;
    UnhookWindowsHookEx(FromHandle<HHOOK>(hook));
}

// --- Help viewer -----------------------------------------------------------------------------

HelpKind Win32Desktop::HelpDocument() { return HelpKind::Compiled; }

// The system's viewer is another program: any top-level window with its title is the viewer.
WindowHandle Win32Desktop::FindHelpViewer() { return FindTopLevelWindow(nullptr, text::HelpWindowTitle); }

bool Win32Desktop::OpenHelpViewer(const std::string& path) {
    const std::wstring file = Wide(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(SHELLEXECUTEINFOW);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWDEFAULT;
    ShellExecuteExW(&info);
    // The process handle is only the sign that a viewer was started; the last launch's is kept
    // until the next one or the end, and never waited on.
    helpProcess_.reset(info.hProcess);
    return info.hProcess != nullptr;
}

void Win32Desktop::CloseHelpViewer(WindowHandle viewer) { PostMessageW(FromHandle<HWND>(viewer), WM_CLOSE, 0, 0); }

}  // namespace lumivex::win32
