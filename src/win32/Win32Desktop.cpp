#include "win32/Win32Desktop.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/Texts.h"
#include "win32/Dpi.h"
#include "win32/Utf16.h"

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
// always passes the event on (Deliver never throws: a handler's failure is the error box). What
// the core then asks that may wait on another program (the clipboard) is posted to the main
// window's loop, so the hook returns at once.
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

UINT StartRequestMessage() {
    static const UINT message = RegisterWindowMessageW(Wide(text::StartRequestMessageName).c_str());
    return message;
}

bool Win32Desktop::HandOverStart() {
    const UINT request = StartRequestMessage();
    HWND running = FromHandle<HWND>(FindTopLevelWindow(text::MainClassName, text::MainCaption));
    if (request == 0 || running == nullptr) return false;
    // The snapshot the running copy shows must take the foreground, which this start (launched by
    // the user's shortcut key) may hand on; the main window itself is not brought forward.
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    if (process != 0) AllowSetForegroundWindow(process);
    // A hung copy, or one whose start shows an error box, is not waited on for long.
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(running, request, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &answer)) return false;
    return static_cast<LRESULT>(answer) == StartTaken;
}

void Win32Desktop::PostStartRequest() {
    const UINT request = StartRequestMessage();
    if (request != 0 && main_) PostMessageW(main_, request, 0, 0);
}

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

const char* Win32Desktop::PathSeparators() { return "\\/:"; }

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

// Asked from the keyboard hook: the copy is left to the main window's loop (WM_COPYPENDING), as
// EmptyClipboard waits on the clipboard's previous owner, and a hook that takes too long is
// removed by the system without a word. The text is the overlay's at the key; a later copy before
// the loop gets to it replaces it.
void Win32Desktop::SetClipboardText(const std::string& text) {
    pendingCopy_ = Wide(text);
    if (copyPending_ || main_ == nullptr) return;
    copyPending_ = PostMessageW(main_, WM_COPYPENDING, 0, 0) != FALSE;
}

// Unicode text, owned by the main window (which lives as long as the program); the system makes
// the ANSI form for those who ask for it. A clipboard another program holds open is left alone.
void Win32Desktop::CopyPending() {
    copyPending_ = false;
    const std::wstring wide = std::move(pendingCopy_);
    pendingCopy_.clear();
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

std::string Win32Desktop::HelpDocument() { return text::HelpFileName; }

// The system's viewer is another program: any top-level window with its title is the viewer.
WindowHandle Win32Desktop::FindHelpViewer() { return FindTopLevelWindow(nullptr, text::HelpWindowTitle); }

ProcessHandle Win32Desktop::OpenHelpViewer(const std::string& path) {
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
    return ToHandle<ProcessHandle>(info.hProcess);
}

void Win32Desktop::CloseHelpViewer(WindowHandle viewer) { PostMessageW(FromHandle<HWND>(viewer), WM_CLOSE, 0, 0); }

}  // namespace lumivex::win32
