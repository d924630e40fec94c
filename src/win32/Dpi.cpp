// Per-monitor DPI on every Windows version the program runs on. The Windows 10 functions are
// looked up at run time; where one is missing the next older way answers, so the program starts
// on Windows 7 as on Windows 11, only less sharp on mixed-DPI desktops there.
#include "win32/Dpi.h"

#include "core/Layout.h"
#include "win32/Handles.h"

namespace lumivex::win32 {

namespace {

enum MonitorDpiType { EffectiveDpi = 0 };
enum ProcessDpiAwareness { PerMonitorDpiAware = 2 };

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
using SetProcessDPIAwareFn = BOOL(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MonitorDpiType, UINT*, UINT*);
using SetProcessDpiAwarenessFn = HRESULT(WINAPI*)(ProcessDpiAwareness);

template <class F>
F Resolve(HMODULE module, const char* name) {
    if (!module) return nullptr;
    // Through a generic function type, which every function pointer converts to and from.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct DpiFunctions {
    GetDpiForWindowFn getDpiForWindow = nullptr;
    AdjustWindowRectExForDpiFn adjustWindowRectExForDpi = nullptr;
    SetProcessDpiAwarenessContextFn setProcessDpiAwarenessContext = nullptr;
    EnableNonClientDpiScalingFn enableNonClientDpiScaling = nullptr;
    SetProcessDPIAwareFn setProcessDpiAware = nullptr;
    GetDpiForMonitorFn getDpiForMonitor = nullptr;
    SetProcessDpiAwarenessFn setProcessDpiAwareness = nullptr;

    DpiFunctions() {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        getDpiForWindow = Resolve<GetDpiForWindowFn>(user32, "GetDpiForWindow");
        adjustWindowRectExForDpi = Resolve<AdjustWindowRectExForDpiFn>(user32, "AdjustWindowRectExForDpi");
        setProcessDpiAwarenessContext =
            Resolve<SetProcessDpiAwarenessContextFn>(user32, "SetProcessDpiAwarenessContext");
        enableNonClientDpiScaling = Resolve<EnableNonClientDpiScalingFn>(user32, "EnableNonClientDpiScaling");
        setProcessDpiAware = Resolve<SetProcessDPIAwareFn>(user32, "SetProcessDPIAware");
        // Windows 8.1 and later; only from the system folder, never from beside the program.
        HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        getDpiForMonitor = Resolve<GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
        setProcessDpiAwareness = Resolve<SetProcessDpiAwarenessFn>(shcore, "SetProcessDpiAwareness");
    }
};

const DpiFunctions& Functions() {
    static const DpiFunctions functions;
    return functions;
}

int Usable(UINT dpi) { return dpi > 0 ? static_cast<int>(dpi) : 0; }

}  // namespace

void EnablePerMonitorDpiAwareness() {
    // The manifest normally has done this already, and the call then fails; so does every call
    // under Wine, which is per-monitor aware anyway. A refusal only costs sharpness. An older call
    // is made only where the newer function is missing, never after a refusal, which would ask
    // for less than the manifest gave.
    const DpiFunctions& f = Functions();
    if (f.setProcessDpiAwarenessContext) {
        if (!f.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) &&
            GetLastError() == ERROR_INVALID_PARAMETER)  // Windows 10 before 1703: no v2
            f.setProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    } else if (f.setProcessDpiAwareness) {
        f.setProcessDpiAwareness(PerMonitorDpiAware);
    } else if (f.setProcessDpiAware) {
        f.setProcessDpiAware();
    }
}

int SystemDpi() {
    const BorrowedDC screen;
    const int dpi = screen ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : layout::DesignDpi;
}

int DpiOfMonitor(HMONITOR monitor) {
    UINT x = 0, y = 0;
    const DpiFunctions& f = Functions();
    if (monitor && f.getDpiForMonitor && SUCCEEDED(f.getDpiForMonitor(monitor, EffectiveDpi, &x, &y)) && Usable(y))
        return Usable(y);
    return SystemDpi();
}

int DpiOfWindow(HWND window) {
    const DpiFunctions& f = Functions();
    if (window && f.getDpiForWindow) {
        if (const int dpi = Usable(f.getDpiForWindow(window))) return dpi;
    }
    return DpiOfMonitor(window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                               : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    const DpiFunctions& f = Functions();
    // The frame of that DPI; the older call gives the frame of the system DPI.
    if (!f.adjustWindowRectExForDpi || !f.adjustWindowRectExForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

void EnableNonClientScaling(HWND window) {
    // Only needed (and only effective) under the first per-monitor awareness of Windows 10 1607;
    // per-monitor v2 scales the frame by itself.
    if (const auto enable = Functions().enableNonClientDpiScaling) enable(window);
}

}  // namespace lumivex::win32
