/*
 * Keeps each child control with its 96-dpi box and computes every position from that box, so
 * rounding does not build up over repeated DPI changes. Add records a control and places it at
 * once; SetDpi changes the font and sends the recorded controls through the same Place.
 * OnDpiMessage drives SetDpi from the window's messages. hwnd stays null until the creator sets
 * it, and the steps that need it are skipped until then.
 */
#include "win32/ScaledWindow.h"

#include "win32/Controls.h"
#include "win32/Dpi.h"

namespace lumivex::win32 {

// font_ is made from dpi_, so dpi_ must stay declared before it: members initialise in declaration
// order.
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
    // A failed control is not recorded, so later layouts meet no null handle.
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
        // One more for the terminator: a 5-character text gets a buffer of 6, then is cut to the
        // characters really copied.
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
    // Runs even at an unchanged DPI; font_ must already be the new one, as FitText measures with
    // it.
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
    // SetDpi moves only the children; the window itself takes its new rectangle here.
    if (hwnd)
        SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    result = 0;
    return true;
}

}  // namespace lumivex::win32
