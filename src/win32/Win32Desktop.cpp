#include "Win32Desktop.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "Layout.h"
#include "Texts.h"

namespace lumivex::win32 {

// The core reads the system's hook records through its own types: the layouts must agree.
static_assert(sizeof(KBDLLHOOKSTRUCT) == sizeof(KeyHookEvent));
static_assert(offsetof(KBDLLHOOKSTRUCT, vkCode) == offsetof(KeyHookEvent, vkCode));
static_assert(sizeof(MSLLHOOKSTRUCT) == sizeof(MouseHookEvent));
static_assert(offsetof(MSLLHOOKSTRUCT, pt) == offsetof(MouseHookEvent, pt));
static_assert(sizeof(POINT) == sizeof(Point));

namespace {

Win32Desktop* theDesktop = nullptr;

// The core's hook procedures, reached from the system's thunks below.
HookProc keyboardProc = nullptr;
HookProc mouseProc = nullptr;

LRESULT RunHook(HookProc proc, int nCode, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    bool handled = false;
    Win32Desktop::Instance().Call([&] {
        result = static_cast<LRESULT>(proc(nCode, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam)));
        handled = true;
    });
    // The event is passed on even when the core's handler failed.
    return handled ? result : CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK KeyboardThunk(int nCode, WPARAM wParam, LPARAM lParam) {
    if (keyboardProc == nullptr) return CallNextHookEx(nullptr, nCode, wParam, lParam);
    return RunHook(keyboardProc, nCode, wParam, lParam);
}

LRESULT CALLBACK MouseThunk(int nCode, WPARAM wParam, LPARAM lParam) {
    if (mouseProc == nullptr) return CallNextHookEx(nullptr, nCode, wParam, lParam);
    return RunHook(mouseProc, nCode, wParam, lParam);
}

BOOL CALLBACK MonitorThunk(HMONITOR monitor, HDC, LPRECT area, LPARAM data) {
    auto callback = reinterpret_cast<MonitorEnumCallback>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT r = GetMonitorInfoW(monitor, &info) ? info.rcMonitor : *area;
    return callback(monitor, Rect{r.left, r.top, r.right, r.bottom}, DpiOfMonitor(monitor)) ? TRUE : FALSE;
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
                   int width, int height, int id, HFONT font, DWORD exStyle) {
    HWND control = CreateWindowExW(exStyle, className, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, left, top,
                                   width, height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

int TextWidth(HFONT font, const std::wstring& text) {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx;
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

ScaledWindow::~ScaledWindow() {
    if (font_) DeleteObject(font_);
}

SIZE ScaledWindow::OuterSizeAt(int dpi) const {
    return win32::OuterSize(layout::Scale(clientWidth_, dpi), layout::Scale(clientHeight_, dpi), style_, exStyle_, dpi);
}

HWND ScaledWindow::Add(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
                       const layout::Box& box, int id, Sizing sizing, DWORD exStyle) {
    HWND control = CreateControl(parent, className, text, style, 0, 0, 0, 0, id,
                                 sizing == Sizing::Unscaled ? nullptr : font_, exStyle);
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
        width = TextWidth(font_, text);
    } else if (item.sizing == Sizing::Unscaled) {
        width = item.box.Width;
        height = item.box.Height;
    }
    SetWindowPos(item.hwnd, nullptr, b.Left, b.Top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScaledWindow::SetDpi(int dpi) {
    dpi = layout::UsableDpi(dpi);
    if (dpi != dpi_) {
        HFONT old = font_;
        dpi_ = dpi;
        font_ = CreateUiFont(layout::UiFontHeight(dpi_));
        for (const Item& item : items_)
            if (item.sizing != Sizing::Unscaled) SendMessageW(item.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        if (old) DeleteObject(old);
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

DialogWindow::DialogWindow(HWND ownerWindow, int clientWidth, int clientHeight)
    : owner(ownerWindow), window(DpiOfWindow(ownerWindow), clientWidth, clientHeight, DialogStyle, DialogExStyle) {}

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

Win32Desktop::Win32Desktop(HINSTANCE instance) : instance_(instance) { theDesktop = this; }

Win32Desktop::~Win32Desktop() {
    mainLayout_.reset();
    if (mainSmallIcon_) DestroyIcon(mainSmallIcon_);
    if (coordFont_) DeleteObject(coordFont_);
    if (pposBrush_) DeleteObject(pposBrush_);
    if (psizeBrush_) DeleteObject(psizeBrush_);
    if (pmMain_) DestroyMenu(pmMain_);
    if (theDesktop == this) theDesktop = nullptr;
}

Win32Desktop& Win32Desktop::Instance() { return *theDesktop; }

// --- Process, single instance, errors ------------------------------------------------------------

MutexResult Win32Desktop::CreateInstanceMutex(const std::string& name) {
    // The name is plain ASCII, the same in every ANSI code page.
    SetLastError(0);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    const DWORD error = GetLastError();
    return MutexResult{mutex, mutex ? error : (error ? error : ERROR_INVALID_HANDLE)};
}

void Win32Desktop::ReleaseInstanceMutex(Handle mutex) { ReleaseMutex(static_cast<HANDLE>(mutex)); }

void Win32Desktop::CloseInstanceMutex(Handle mutex) { CloseHandle(static_cast<HANDLE>(mutex)); }

Handle Win32Desktop::FindTopLevelWindow(const char* className, const std::string& title) {
    const std::wstring wideTitle = Wide(title);
    if (className == nullptr) return FindWindowW(nullptr, wideTitle.c_str());
    return FindWindowW(Wide(className).c_str(), wideTitle.c_str());
}

void Win32Desktop::SetForegroundWindow(Handle window) { ::SetForegroundWindow(static_cast<HWND>(window)); }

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

int Win32Desktop::SystemMetric(int index) { return GetSystemMetrics(index); }

void Win32Desktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    RECT r{clip.Left, clip.Top, clip.Right, clip.Bottom};
    ::EnumDisplayMonitors(nullptr, &r, MonitorThunk, reinterpret_cast<LPARAM>(callback));
}

Handle Win32Desktop::MonitorFromPoint(Point pt) {
    return ::MonitorFromPoint(POINT{pt.X, pt.Y}, MONITOR_DEFAULTTONEAREST);
}

Point Win32Desktop::CursorPos() {
    POINT p{0, 0};
    if (!GetCursorPos(&p)) return {0, 0};
    return {p.x, p.y};
}

// --- Global input ----------------------------------------------------------------------------

Handle Win32Desktop::SetHook(HookKind kind, HookProc proc) {
    auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(main_, GWLP_HINSTANCE));
    if (kind == HookKind::Keyboard) {
        keyboardProc = proc;
        return SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardThunk, module, 0);
    }
    mouseProc = proc;
    return SetWindowsHookExW(WH_MOUSE_LL, MouseThunk, module, 0);
}

void Win32Desktop::Unhook(Handle hook) { UnhookWindowsHookEx(static_cast<HHOOK>(hook)); }

intptr_t Win32Desktop::CallNextHook(Handle hook, int nCode, uintptr_t wParam, intptr_t lParam) {
    return CallNextHookEx(static_cast<HHOOK>(hook), nCode, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

// --- Help viewer -----------------------------------------------------------------------------

HelpKind Win32Desktop::HelpDocument() { return HelpKind::Compiled; }

Handle Win32Desktop::ShellOpen(const std::string& path) {
    const std::wstring file = Wide(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(SHELLEXECUTEINFOW);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWDEFAULT;
    ShellExecuteExW(&info);
    return info.hProcess;
}

void Win32Desktop::CloseProcessHandle(Handle process) { CloseHandle(static_cast<HANDLE>(process)); }

void Win32Desktop::PostCloseRequest(Handle window) { PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0); }

}  // namespace lumivex::win32
