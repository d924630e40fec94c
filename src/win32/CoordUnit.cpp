// The coordinate overlay: a borderless, topmost, never-activated window with two coloured panels,
// each holding one label. The core sets texts and geometry; this file only shows them.
#include "Win32Desktop.h"

#include <stdexcept>

#include "Layout.h"
#include "Texts.h"

namespace lumivex::win32 {

namespace {

constexpr DWORD CoordStyle = WS_POPUP | WS_CLIPCHILDREN;
constexpr DWORD CoordExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
const wchar_t PanelClass[] = L"TPanel";

constexpr int IdPpos = 301;
constexpr int IdPsize = 302;
constexpr int IdLpos = 303;
constexpr int IdLsize = 304;

COLORREF ColourOf(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void RegisterOnce(const wchar_t* name, WNDPROC proc, HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, name, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

}  // namespace

// A panel paints its own colour (kept in its user data) behind itself and behind its label.
LRESULT CALLBACK Win32Desktop::PanelWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_ERASEBKGND:
        if (brush) {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            return 1;
        }
        break;
    case WM_CTLCOLORSTATIC:
        if (brush) {
            LOGBRUSH lb{};
            GetObjectW(brush, sizeof lb, &lb);
            auto dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, lb.lbColor);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(brush);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK Win32Desktop::CoordWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE:
        if (hwnd == Instance().coord_) Instance().LayOutCoordPanels();
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_CLOSE:
        return 0;  // only the main window's close ends it
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Win32Desktop::LayOutCoordPanels() {
    RECT client;
    GetClientRect(coord_, &client);
    const int width = client.right;
    const int line = layout::CoordLineHeight;
    // Ppos is aligned to the top, Psize takes the rest (nothing at one line's height).
    SetWindowPos(ppos_, nullptr, 0, 0, width, line, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(psize_, nullptr, 0, line, width, client.bottom > line ? client.bottom - line : 0,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32Desktop::CreateCoordWindow() {
    const std::wstring className = Wide("TCoordForm");
    RegisterOnce(className.c_str(), CoordWndProc, instance_);
    RegisterOnce(PanelClass, PanelWndProc, instance_);

    // The overlay's geometry is the core's, in pixels: its font is not scaled either.
    if (!coordFont_) coordFont_ = CreateUiFont(96);
    if (!measureDC_) {
        measureDC_ = CreateCompatibleDC(nullptr);
        if (measureDC_) SelectObject(measureDC_, coordFont_);
    }
    if (!pposBrush_) pposBrush_ = CreateSolidBrush(ColourOf(layout::PposColour));
    if (!psizeBrush_) psizeBrush_ = CreateSolidBrush(ColourOf(layout::PsizeColour));

    coord_ = CreateWindowExW(CoordExStyle, className.c_str(), Wide(text::CoordCaption).c_str(), CoordStyle, 0, 0,
                             layout::CoordDesignWidth, layout::CoordDesignHeight, main_, nullptr, instance_, nullptr);
    if (!coord_) throw std::runtime_error("CreateWindowExW (overlay) failed");

    const int line = layout::CoordLineHeight;
    ppos_ = CreateControl(coord_, PanelClass, "", WS_CLIPCHILDREN, 0, 0, layout::CoordDesignWidth, line, IdPpos,
                          nullptr);
    psize_ = CreateControl(coord_, PanelClass, "", WS_CLIPCHILDREN, 0, line, layout::CoordDesignWidth,
                           layout::CoordDesignHeight - line, IdPsize, nullptr);
    SetWindowLongPtrW(ppos_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pposBrush_));
    SetWindowLongPtrW(psize_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(psizeBrush_));

    const int labelHeight = 13;
    lpos_ = CreateControl(ppos_, L"STATIC", text::CoordDesignPosText, SS_LEFT | SS_NOPREFIX, layout::CoordLabelLeft,
                          layout::CoordLabelTop, 0, labelHeight, IdLpos, coordFont_);
    lsize_ = CreateControl(psize_, L"STATIC", text::CoordDesignSizeText, SS_LEFT | SS_NOPREFIX,
                           layout::CoordLabelLeft, layout::CoordLabelTop, 0, labelHeight, IdLsize, coordFont_);
    SetCoordSizeText(text::CoordDesignSizeText);
    return SetCoordPosText(text::CoordDesignPosText);
}

void Win32Desktop::DestroyCoordWindow() {
    if (coord_) DestroyWindow(coord_);
    coord_ = ppos_ = psize_ = lpos_ = lsize_ = nullptr;
    if (measureDC_) DeleteDC(measureDC_);
    measureDC_ = nullptr;
}

void Win32Desktop::SetCoordGeometry(const Rect& bounds) {
    if (!coord_) return;
    // Runs on every mouse move: one call, no activation, no z-order work.
    SetWindowPos(coord_, nullptr, bounds.Left, bounds.Top, bounds.Width(), bounds.Height(),
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

namespace {
// Sets a label's text and sizes it to the text; returns the width.
int SetLabel(HWND label, HDC measure, const std::string& text) {
    const std::wstring wide = Wide(text);
    SIZE size{0, 0};
    if (measure) GetTextExtentPoint32W(measure, wide.c_str(), static_cast<int>(wide.size()), &size);
    if (label) {
        SetWindowPos(label, nullptr, 0, 0, size.cx, 13, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowTextW(label, wide.c_str());
    }
    return size.cx;
}
}  // namespace

int Win32Desktop::SetCoordPosText(const std::string& text) { return SetLabel(lpos_, measureDC_, text); }

void Win32Desktop::SetCoordSizeText(const std::string& text) { SetLabel(lsize_, measureDC_, text); }

void Win32Desktop::ShowCoordWindow() {
    if (!coord_) return;
    SetWindowPos(coord_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void Win32Desktop::HideCoordWindow() {
    if (coord_) ShowWindow(coord_, SW_HIDE);
}

}  // namespace lumivex::win32
