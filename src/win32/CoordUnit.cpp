// The coordinate overlay: a borderless, topmost, never-activated window with two coloured panels,
// each holding one label. The core sets texts and geometry; this file only shows them.
#include "win32/Win32Desktop.h"

#include <stdexcept>

#include "core/Layout.h"
#include "core/Texts.h"
#include "win32/Controls.h"
#include "win32/Utf16.h"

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

// The width of a text in the overlay font, as the label will be sized.
int MeasureLabel(HDC measure, const std::wstring& text) {
    SIZE size{0, 0};
    if (measure) GetTextExtentPoint32W(measure, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void ApplyLabel(HWND label, const std::wstring& text, int width, int height) {
    if (!label) return;
    SetWindowPos(label, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(label, text.c_str());
}
}  // namespace

// A panel paints its own colour (the brush it was created with) behind itself and behind its label.
LRESULT CALLBACK Win32Desktop::PanelWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    HBRUSH brush = WindowState<std::remove_pointer_t<HBRUSH>>(hwnd, msg, lParam);
    switch (msg) {
    case WM_NCHITTEST:
        // The overlay window itself takes the mouse, wherever on it a button goes down.
        return HTTRANSPARENT;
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
    auto* self = WindowState<Win32Desktop>(hwnd, msg, lParam);
    if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SIZE:
        if (hwnd == self->coord_) self->LayOutCoordPanels();
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        self->Deliver(OverlayMouseEvent{WindowMouseEvent(msg, lParam)});
        return 0;
    }
    case WM_DPICHANGED:
        return 0;  // its size and place are the core's, from the DPI of the monitor under the cursor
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
    const int line = coordMetrics_.LineHeight;
    // Ppos is aligned to the top, Psize takes the rest (nothing at one line's height).
    SetWindowPos(ppos_, nullptr, 0, 0, width, line, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(psize_, nullptr, 0, line, width, client.bottom > line ? client.bottom - line : 0,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Desktop::LayOutCoordLabels() {
    const layout::CoordMetrics& m = coordMetrics_;
    for (HWND label : {lpos_, lsize_})
        if (label) SetWindowPos(label, nullptr, m.LabelLeft, m.LabelTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32Desktop::CreateCoordWindow(const layout::CoordMetrics& metrics) {
    const std::wstring className = Wide("TCoordForm");
    RegisterWindowClass(instance_, className.c_str(), CoordWndProc, ButtonFaceBrush());
    RegisterWindowClass(instance_, PanelClass, PanelWndProc, ButtonFaceBrush());

    // The overlay's geometry and font are the core's, for the DPI it gives.
    coordMetrics_ = metrics;
    SetCoordFont(metrics.FontHeight);
    if (!pposBrush_) pposBrush_.reset(CreateSolidBrush(ColourOf(layout::PposColour)));
    if (!psizeBrush_) psizeBrush_.reset(CreateSolidBrush(ColourOf(layout::PsizeColour)));

    const int width = metrics.DesignWidth, height = metrics.TwoLineHeight, line = metrics.LineHeight;
    coord_ = CreateWindowExW(CoordExStyle, className.c_str(), Wide(text::CoordCaption).c_str(), CoordStyle, 0, 0, width,
                             height, main_, nullptr, instance_, this);
    if (!coord_) throw std::runtime_error("CreateWindowExW (overlay) failed");

    ppos_ = CreateControl(coord_, PanelClass, "", WS_CLIPCHILDREN, 0, 0, width, line, IdPpos, nullptr, 0,
                          pposBrush_.get());
    psize_ = CreateControl(coord_, PanelClass, "", WS_CLIPCHILDREN, 0, line, width, height - line, IdPsize, nullptr, 0,
                           psizeBrush_.get());

    lpos_ = CreateControl(ppos_, L"STATIC", text::CoordDesignPosText, SS_LEFT | SS_NOPREFIX, metrics.LabelLeft,
                          metrics.LabelTop, 0, metrics.LabelHeight, IdLpos, coordFont_.get());
    lsize_ = CreateControl(psize_, L"STATIC", text::CoordDesignSizeText, SS_LEFT | SS_NOPREFIX, metrics.LabelLeft,
                           metrics.LabelTop, 0, metrics.LabelHeight, IdLsize, coordFont_.get());
    coordBounds_ = {0, 0, width, height};
    SetCoordSizeText(text::CoordDesignSizeText);
    const int posWidth = SetCoordPosText(text::CoordDesignPosText);
    FlushCoordWindow();
    return posWidth;
}

void Win32Desktop::SetCoordFont(int pixelHeight) {
    GdiObject<HFONT> font(CreateUiFont(pixelHeight));
    if (!measureDC_) measureDC_.reset(CreateCompatibleDC(nullptr));
    measureFont_.reset();  // the old font out of the measuring DC before it goes
    measureFont_ = std::make_unique<Selection>(measureDC_.get(), font.get());
    for (HWND label : {lpos_, lsize_})
        if (label) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    coordFont_ = std::move(font);
}

int Win32Desktop::SetCoordDpi(const layout::CoordMetrics& metrics) {
    coordMetrics_ = metrics;
    SetCoordFont(metrics.FontHeight);
    if (coord_) {
        LayOutCoordLabels();
        LayOutCoordPanels();
    }
    // Both texts measured in the new font; the labels take their sizes with the next flush.
    for (PendingLabel* label : {&lposPending_, &lsizePending_}) {
        label->width = MeasureLabel(measureDC_.get(), label->text);
        label->dirty = true;
    }
    return lposPending_.width;
}

void Win32Desktop::DestroyCoordWindow() {
    coordBoundsDirty_ = coordShowPending_ = lposPending_.dirty = lsizePending_.dirty = false;
    if (coord_) DestroyWindow(coord_);
    coord_ = ppos_ = psize_ = lpos_ = lsize_ = nullptr;
    measureFont_.reset();
    measureDC_.reset();
}

void Win32Desktop::SetCoordGeometry(const Rect& bounds) {
    coordBounds_ = bounds;
    coordBoundsDirty_ = true;
}


int Win32Desktop::SetCoordPosText(const std::string& text) {
    lposPending_.text = Wide(text);
    lposPending_.width = MeasureLabel(measureDC_.get(), lposPending_.text);
    lposPending_.dirty = true;
    return lposPending_.width;
}

void Win32Desktop::SetCoordSizeText(const std::string& text) {
    lsizePending_.text = Wide(text);
    lsizePending_.width = MeasureLabel(measureDC_.get(), lsizePending_.text);
    lsizePending_.dirty = true;
}

void Win32Desktop::ShowCoordWindow() { coordShowPending_ = true; }

void Win32Desktop::SetCoordMouseHold(bool hold) {
    if (hold) {
        if (coord_) SetCapture(coord_);
    } else if (coord_ && GetCapture() == coord_) {
        ReleaseCapture();
    }
}

void Win32Desktop::HideCoordWindow() {
    coordShowPending_ = false;
    if (coord_) ShowWindow(coord_, SW_HIDE);
}

void Win32Desktop::FlushCoordWindow() {
    if (!coord_) {
        coordBoundsDirty_ = coordShowPending_ = lposPending_.dirty = lsizePending_.dirty = false;
        return;
    }
    const int labelHeight = coordMetrics_.LabelHeight;
    if (lposPending_.dirty) ApplyLabel(lpos_, lposPending_.text, lposPending_.width, labelHeight);
    if (lsizePending_.dirty) ApplyLabel(lsize_, lsizePending_.text, lsizePending_.width, labelHeight);
    lposPending_.dirty = lsizePending_.dirty = false;
    if (!coordBoundsDirty_ && !coordShowPending_) return;
    // Place, size and (on a show) topmost and visible, in one call that never activates it.
    UINT flags = SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (!coordBoundsDirty_) flags |= SWP_NOMOVE | SWP_NOSIZE;
    if (coordShowPending_) flags |= SWP_SHOWWINDOW;
    else flags |= SWP_NOZORDER;
    const Rect& b = coordBounds_;
    SetWindowPos(coord_, coordShowPending_ ? HWND_TOPMOST : nullptr, b.Left, b.Top, b.Width(), b.Height(), flags);
    coordBoundsDirty_ = coordShowPending_ = false;
}

}  // namespace lumivex::win32
