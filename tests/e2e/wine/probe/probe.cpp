// lumivex_probe: a console program that runs in the same Wine prefix as Lumivex.exe and reports
// what the Win32 side sees, for the end-to-end tests on the Linux side.
//
// Protocol: one command per line on stdin, fields separated by tabs; the answer is zero or more
// lines, then a line holding only ".". All strings are UTF-8. Window handles are hexadecimal.
//
//   list                         top-level windows: hwnd class title visible topmost l t r b
//                                enabled owner pid
//   children <hwnd>              descendants: hwnd class text l t r b visible style parent
//   fg                           the foreground window, as one list line (nothing if none)
//   client <hwnd>                client rectangle in screen coordinates: l t r b
//   dpi                          LOGPIXELSY of the screen
//   colorwin <x> <y> <w> <h> <rrggbb>   a plain window of this probe filled with a colour: hwnd
//   color <hwnd> <rrggbb>        repaint such a window in a new colour
//   keywin <x> <y> <w> <h>       a topmost window of this probe that records its WM_KEYDOWN codes: hwnd
//   keys <hwnd>                  the recorded virtual-key codes, hex, space separated
//   pushed <hwnd>                1 while the button is held down, else 0
//   capture <hwnd>               the window holding the mouse in that window's thread (0: none)
//   activate <hwnd>              SetForegroundWindow + SetFocus on a window of this probe
//   udaccel <hwnd>               an up-down control's acceleration table (UDM_GETACCEL): one line
//                                per entry, seconds and step
//   udbuddy <hwnd>               an up-down control's buddy window (UDM_GETBUDDY): hwnd, 0 if none
//   destroy <hwnd>               destroy a window of this probe
//   dpichanged <hwnd> <dpi> <l> <t> <r> <b>
//                                sends WM_DPICHANGED with that DPI and suggested rectangle, as the
//                                system does when a window meets a monitor of another DPI (Wine
//                                never does): "ok", or "error <reason>"
//   textwidth <height> <text>    width of a text in Tahoma of that character height
//   textwin <x> <y> <w> <h> <height> <text>
//                                a plain window of this probe showing the text as a label does: in
//                                Tahoma of that height, window-text colour on button face: hwnd
//   clipboard                    the clipboard's Unicode text, CR and LF written as \r and \n
//                                ("none" when it holds no text)
//   cursor                       GetCursorPos: x y
//   hangclipboard                a window of another thread of this probe takes the clipboard (its
//                                text rendered only when asked), then that thread stops answering
//                                messages, as a hung program would: hwnd
//   answerclipboard              that thread answers again (the text it renders: "probe")
//   watchkeys                    a low-level keyboard hook of this probe (a thread of its own)
//                                starts recording key-downs; one installed later comes before it
//                                in the chain, and it sees a key only once those passed it on
//   watchedkeys                  the virtual-key codes it saw, hex, space separated
//   quit
//
// Commands run on the GUI thread (a reader thread hands each line over with SendMessage), so the
// probe's own windows keep painting while the tests wait.
#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr UINT WM_PROBE_COMMAND = WM_APP + 1;
HWND g_commandWindow = nullptr;
std::map<HWND, COLORREF> g_colours;
std::map<HWND, std::vector<UINT>> g_keys;
struct Text {
    std::wstring text;
    int height;
};
std::map<HWND, Text> g_texts;

std::string ToUtf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    // Keep the line format intact.
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

std::wstring FromUtf8(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string Hex(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

HWND ParseHwnd(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)));
}

std::string ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return ToUtf8(std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0));
}

// WM_GETTEXT is marshalled across processes, so this reads controls of other programs too.
std::string TextOf(HWND h) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return {};
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 2000,
                        &got);
    buf.resize(static_cast<size_t>(got));
    return ToUtf8(buf);
}

std::string RectFields(const RECT& r) {
    return std::to_string(r.left) + "\t" + std::to_string(r.top) + "\t" + std::to_string(r.right) + "\t" +
           std::to_string(r.bottom);
}

std::string TopLevelLine(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    return Hex(h) + "\t" + ClassOf(h) + "\t" + TextOf(h) + "\t" + (IsWindowVisible(h) ? "1" : "0") + "\t" +
           ((ex & WS_EX_TOPMOST) ? "1" : "0") + "\t" + RectFields(r) + "\t" + (IsWindowEnabled(h) ? "1" : "0") +
           "\t" + Hex(GetWindow(h, GW_OWNER)) + "\t" + std::to_string(pid);
}

BOOL CALLBACK CollectWindow(HWND h, LPARAM out) {
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
    return TRUE;
}

void Emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return f;
}

COLORREF ParseColour(const std::string& s) {
    unsigned long v = std::strtoul(s.c_str(), nullptr, 16);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

HFONT TahomaFont(int height) {
    return CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

LRESULT CALLBACK ColourProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH b = CreateSolidBrush(g_colours[h]);
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, b);
        DeleteObject(b);
        if (auto t = g_texts.find(h); t != g_texts.end()) {
            HFONT font = TahomaFont(t->second.height);
            HGDIOBJ old = SelectObject(dc, font);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, g_colours[h]);
            DrawTextW(dc, t->second.text.c_str(), -1, &r, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
            SelectObject(dc, old);
            DeleteObject(font);
        }
        EndPaint(h, &ps);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        g_keys[h].push_back(static_cast<UINT>(wp));
        return 0;
    case WM_MOUSEACTIVATE:
        return g_keys.count(h) ? MA_ACTIVATE : MA_NOACTIVATE;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

HWND MakeWindow(const std::vector<std::string>& f, COLORREF colour, bool keys) {
    int x = std::atoi(f[1].c_str()), y = std::atoi(f[2].c_str());
    int w = std::atoi(f[3].c_str()), hgt = std::atoi(f[4].c_str());
    // The key window stays on top, so a click can give it the focus over any other window.
    DWORD ex = keys ? WS_EX_TOPMOST : WS_EX_NOACTIVATE;
    HWND h = CreateWindowExW(ex, L"LumivexProbeWindow", keys ? L"probe keys" : L"probe colour", WS_POPUP, x, y, w,
                             hgt, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    g_colours[h] = colour;
    if (keys) g_keys[h];
    ShowWindow(h, keys ? SW_SHOW : SW_SHOWNOACTIVATE);
    UpdateWindow(h);
    return h;
}

bool OwnWindow(HWND h) { return g_colours.count(h) != 0; }

// The message's rectangle must be readable in the receiving process: Wine, like Windows, passes
// WM_DPICHANGED's lParam between processes as a plain value. So it is written there first.
std::string SendDpiChanged(HWND h, WORD dpi, const RECT& suggested) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    HANDLE process = pid ? OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid) : nullptr;
    if (!process) return "error\tno such window or process";
    std::string answer = "ok";
    void* remote = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    DWORD_PTR result = 0;
    if (!remote || !WriteProcessMemory(process, remote, &suggested, sizeof suggested, &written) ||
        written != sizeof suggested)
        answer = "error\tcannot write the rectangle";
    else if (!SendMessageTimeoutW(h, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote),
                                  SMTO_ABORTIFHUNG, 5000, &result))
        answer = "error\tno answer";
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return answer;
}

// The clipboard owner that stops answering: its thread takes the clipboard with delayed rendering,
// then waits on g_answerAgain without pumping messages, so whoever empties the clipboard waits
// on it (WM_DESTROYCLIPBOARD is sent to the owner).
HANDLE g_answerAgain = nullptr;

LRESULT CALLBACK OwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_RENDERFORMAT && wp == CF_UNICODETEXT) {
        static const wchar_t kText[] = L"probe";
        if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof kText)) {
            if (void* p = GlobalLock(mem)) {
                memcpy(p, kText, sizeof kText);
                GlobalUnlock(mem);
            }
            if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
        }
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

struct HangingOwner {
    HANDLE owned;  // set once the clipboard is taken
    HWND window;
};

DWORD WINAPI HangClipboard(void* data) {
    auto* owner = static_cast<HangingOwner*>(data);
    HWND h = CreateWindowExW(0, L"LumivexProbeOwner", L"probe clipboard owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (h && OpenClipboard(h)) {
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, nullptr);  // rendered on request
        CloseClipboard();
    }
    owner->window = h;
    SetEvent(owner->owned);
    WaitForSingleObject(g_answerAgain, INFINITE);  // no messages meanwhile
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}

// The probe's own low-level keyboard hook, on a thread that pumps its messages as such a hook needs.
CRITICAL_SECTION g_watchedLock;
std::vector<DWORD> g_watched;

LRESULT CALLBACK WatchKeysProc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && (wp == WM_KEYDOWN || wp == WM_SYSKEYDOWN)) {
        EnterCriticalSection(&g_watchedLock);
        g_watched.push_back(reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp)->vkCode);
        LeaveCriticalSection(&g_watchedLock);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

DWORD WINAPI WatchKeys(void* installed) {
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, WatchKeysProc, GetModuleHandleW(nullptr), 0);
    SetEvent(static_cast<HANDLE>(installed));
    MSG m;
    while (hook && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}

// Runs one command; false ends the probe.
bool RunCommand(const std::string& line) {
    std::vector<std::string> f = Split(line);
    const std::string& cmd = f[0];
    auto need = [&](size_t n) { return f.size() >= n; };
    if (cmd == "quit") return false;
    if (cmd == "list") {
        std::vector<HWND> all;
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
        for (HWND h : all) Emit(TopLevelLine(h));
    } else if (cmd == "children" && need(2)) {
        std::vector<HWND> all;
        HWND parent = ParseHwnd(f[1]);
        EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&all));
        for (HWND h : all) {
            RECT r{};
            GetWindowRect(h, &r);
            Emit(Hex(h) + "\t" + ClassOf(h) + "\t" + TextOf(h) + "\t" + RectFields(r) + "\t" +
                 (IsWindowVisible(h) ? "1" : "0") + "\t" +
                 std::to_string(static_cast<unsigned long>(GetWindowLongPtrW(h, GWL_STYLE))) + "\t" +
                 Hex(GetParent(h)));
        }
    } else if (cmd == "clipboard") {
        std::string text = "none";
        if (OpenClipboard(nullptr)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* w = static_cast<const wchar_t*>(GlobalLock(data))) {
                    text.clear();
                    for (const wchar_t* c = w; *c != 0; ++c) {
                        if (*c == L'\r') text += "\\r";
                        else if (*c == L'\n') text += "\\n";
                        else text += ToUtf8(std::wstring(1, *c));
                    }
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
        }
        Emit(text);
    } else if (cmd == "hangclipboard") {
        if (!g_answerAgain) g_answerAgain = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ResetEvent(g_answerAgain);
        HangingOwner owner{CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr};
        HANDLE thread = CreateThread(nullptr, 0, HangClipboard, &owner, 0, nullptr);
        WaitForSingleObject(owner.owned, 10000);
        CloseHandle(owner.owned);
        if (thread) CloseHandle(thread);
        Emit(Hex(owner.window));
    } else if (cmd == "watchkeys") {
        HANDLE installed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (HANDLE thread = CreateThread(nullptr, 0, WatchKeys, installed, 0, nullptr)) {
            WaitForSingleObject(installed, 10000);
            CloseHandle(thread);
        }
        CloseHandle(installed);
    } else if (cmd == "watchedkeys") {
        std::string keys;
        EnterCriticalSection(&g_watchedLock);
        for (DWORD vk : g_watched) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%s%lx", keys.empty() ? "" : " ", static_cast<unsigned long>(vk));
            keys += hex;
        }
        LeaveCriticalSection(&g_watchedLock);
        Emit(keys);
    } else if (cmd == "answerclipboard") {
        if (g_answerAgain) SetEvent(g_answerAgain);
    } else if (cmd == "cursor") {
        POINT p{};
        GetCursorPos(&p);
        Emit(std::to_string(p.x) + "\t" + std::to_string(p.y));
    } else if (cmd == "fg") {
        HWND h = GetForegroundWindow();
        if (h) Emit(TopLevelLine(h));
    } else if (cmd == "client" && need(2)) {
        HWND h = ParseHwnd(f[1]);
        RECT r{};
        GetClientRect(h, &r);
        MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
        Emit(RectFields(r));
    } else if (cmd == "dpi") {
        HDC dc = GetDC(nullptr);
        Emit(std::to_string(GetDeviceCaps(dc, LOGPIXELSY)));
        ReleaseDC(nullptr, dc);
    } else if (cmd == "colorwin" && need(6)) {
        Emit(Hex(MakeWindow(f, ParseColour(f[5]), false)));
    } else if (cmd == "keywin" && need(5)) {
        Emit(Hex(MakeWindow(f, RGB(255, 255, 255), true)));
    } else if (cmd == "textwin" && need(7)) {
        HWND h = CreateWindowExW(WS_EX_NOACTIVATE, L"LumivexProbeWindow", L"probe text", WS_POPUP, std::atoi(f[1].c_str()),
                                 std::atoi(f[2].c_str()), std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        g_colours[h] = GetSysColor(COLOR_BTNFACE);
        g_texts[h] = {FromUtf8(f[6]), std::atoi(f[5].c_str())};
        ShowWindow(h, SW_SHOWNOACTIVATE);
        UpdateWindow(h);
        Emit(Hex(h));
    } else if (cmd == "color" && need(3)) {
        HWND h = ParseHwnd(f[1]);
        if (OwnWindow(h)) {
            g_colours[h] = ParseColour(f[2]);
            InvalidateRect(h, nullptr, FALSE);
            UpdateWindow(h);
        }
    } else if (cmd == "keys" && need(2)) {
        std::string out;
        char buf[16];
        for (UINT vk : g_keys[ParseHwnd(f[1])]) {
            std::snprintf(buf, sizeof buf, "%s%x", out.empty() ? "" : " ", vk);
            out += buf;
        }
        Emit(out);
    } else if (cmd == "pushed" && need(2)) {
        // The button's own pushed state, as its thread reports it once it has handled its input.
        DWORD_PTR state = 0;
        SendMessageTimeoutW(ParseHwnd(f[1]), BM_GETSTATE, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        Emit((state & BST_PUSHED) ? "1" : "0");
    } else if (cmd == "capture" && need(2)) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const DWORD thread = GetWindowThreadProcessId(ParseHwnd(f[1]), nullptr);
        Emit(Hex(thread != 0 && GetGUIThreadInfo(thread, &info) ? info.hwndCapture : nullptr));
    } else if (cmd == "activate" && need(2)) {
        HWND h = ParseHwnd(f[1]);
        if (OwnWindow(h)) {
            SetForegroundWindow(h);
            SetActiveWindow(h);
            SetFocus(h);
        }
    } else if (cmd == "sendreg" && need(5)) {
        // A message registered by name, sent with the given wParam and lParam: its answer.
        const UINT message = RegisterWindowMessageA(f[2].c_str());
        DWORD_PTR result = 0;
        if (message != 0 && SendMessageTimeoutW(ParseHwnd(f[1]), message, std::stoull(f[3]), std::stoll(f[4]),
                                                SMTO_ABORTIFHUNG, 5000, &result))
            Emit(std::to_string(result));
        else
            Emit("error\tno answer");
    } else if (cmd == "udbuddy" && need(2)) {
        DWORD_PTR buddy = 0;
        SendMessageTimeoutW(ParseHwnd(f[1]), UDM_GETBUDDY, 0, 0, SMTO_ABORTIFHUNG, 2000, &buddy);
        Emit(Hex(reinterpret_cast<const void*>(buddy)));
    } else if (cmd == "udaccel" && need(2)) {
        // The table is copied into memory of the control's own process: read it from there.
        HWND h = ParseHwnd(f[1]);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        constexpr int kMax = 16;
        void* remote = process ? VirtualAllocEx(process, nullptr, sizeof(UDACCEL) * kMax, MEM_COMMIT, PAGE_READWRITE)
                               : nullptr;
        if (remote == nullptr) {
            Emit("error\tno memory in the control's process");
        } else {
            DWORD_PTR count = 0;
            SendMessageTimeoutW(h, UDM_GETACCEL, kMax, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 2000, &count);
            UDACCEL table[kMax]{};
            SIZE_T read = 0;
            ReadProcessMemory(process, remote, table, sizeof table, &read);
            for (DWORD_PTR i = 0; i < count && i < kMax; ++i)
                Emit(std::to_string(table[i].nSec) + "\t" + std::to_string(table[i].nInc));
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        }
        if (process) CloseHandle(process);
    } else if (cmd == "destroy" && need(2)) {
        HWND h = ParseHwnd(f[1]);
        if (OwnWindow(h)) {
            DestroyWindow(h);
            g_colours.erase(h);
            g_keys.erase(h);
            g_texts.erase(h);
        }
    } else if (cmd == "dpichanged" && need(7)) {
        HWND h = ParseHwnd(f[1]);
        const WORD dpi = static_cast<WORD>(std::atoi(f[2].c_str()));
        const RECT suggested{std::atoi(f[3].c_str()), std::atoi(f[4].c_str()), std::atoi(f[5].c_str()),
                             std::atoi(f[6].c_str())};
        Emit(SendDpiChanged(h, dpi, suggested));
    } else if (cmd == "textwidth" && need(3)) {
        HFONT font = TahomaFont(std::atoi(f[1].c_str()));
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font);
        const std::wstring text = FromUtf8(f[2]);
        SIZE size{0, 0};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
        Emit(std::to_string(size.cx));
    } else {
        Emit("error\tunknown command: " + cmd);
    }
    return true;
}

LRESULT CALLBACK CommandProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PROBE_COMMAND) {
        bool go_on = RunCommand(*reinterpret_cast<const std::string*>(lp));
        Emit(".");
        std::fflush(stdout);
        if (!go_on) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

DWORD WINAPI ReadCommands(void*) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, stdin)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty()) continue;
        SendMessageW(g_commandWindow, WM_PROBE_COMMAND, 0, reinterpret_cast<LPARAM>(&line));
        if (line == "quit") return 0;
    }
    PostMessageW(g_commandWindow, WM_PROBE_COMMAND + 1, 0, 0);
    return 0;
}

}  // namespace

int wmain() {
    InitializeCriticalSection(&g_watchedLock);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CommandProc;
    wc.hInstance = inst;
    wc.lpszClassName = L"LumivexProbeCommands";
    RegisterClassExW(&wc);
    wc.lpfnWndProc = ColourProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"LumivexProbeWindow";
    RegisterClassExW(&wc);
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"LumivexProbeOwner";
    RegisterClassExW(&wc);
    g_commandWindow = CreateWindowExW(0, L"LumivexProbeCommands", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst,
                                      nullptr);
    Emit("ready");
    std::fflush(stdout);
    HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.hwnd == g_commandWindow && m.message == WM_PROBE_COMMAND + 1) break;  // stdin closed
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    CloseHandle(reader);
    return 0;
}
