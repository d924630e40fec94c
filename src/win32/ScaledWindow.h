// A window laid out from its 96-dpi design at its monitor's DPI: the main window and the dialogs.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Layout.h"
#include "win32/Handles.h"

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4  // Windows 10 1703; older headers lack it
#endif

namespace lumivex::win32 {

// A window laid out from its 96-dpi design at the DPI of its monitor: its client size, its child
// controls and the UI font of that DPI. A DPI change (the window moved to another monitor, or the
// user changed the scale) takes the system's suggested rectangle and lays everything out again.
class ScaledWindow {
public:
    enum class Sizing {
        Scaled,    // the design box scaled
        FitText,   // place and height scaled, as wide as its text in the font
        Unscaled,  // place scaled, the design size as it is (the version picture)
    };

    ScaledWindow(int dpi, int clientWidth, int clientHeight, DWORD style, DWORD exStyle);
    ~ScaledWindow();
    ScaledWindow(const ScaledWindow&) = delete;
    ScaledWindow& operator=(const ScaledWindow&) = delete;

    HWND hwnd = nullptr;
    // After every new layout, for what the window lays out itself (spinners, icons).
    std::function<void()> afterRescale;

    int Dpi() const { return dpi_; }
    HFONT Font() const { return font_.get(); }
    int Scale(int designPixels) const { return layout::Scale(designPixels, dpi_); }
    DWORD Style() const { return style_; }
    DWORD ExStyle() const { return exStyle_; }
    // Outer size of the window at its DPI (or at another one).
    SIZE OuterSize() const { return OuterSizeAt(dpi_); }
    SIZE OuterSizeAt(int dpi) const;

    // A child control at its design box, in the layout's font (Unscaled: without a font).
    HWND Add(HWND parent, const wchar_t* className, const std::string& text, DWORD style, const layout::Box& box,
             int id, Sizing sizing = Sizing::Scaled, DWORD exStyle = 0);
    // WM_GETDPISCALEDSIZE and WM_DPICHANGED; true when the message was one of them.
    bool OnDpiMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Lays the window out at a DPI: new font, every control placed again, then afterRescale.
    void SetDpi(int dpi);

private:
    struct Item {
        HWND hwnd;
        layout::Box box;
        Sizing sizing;
    };
    void Place(const Item& item) const;

    int dpi_;
    int clientWidth_, clientHeight_;
    DWORD style_, exStyle_;
    GdiObject<HFONT> font_;
    std::vector<Item> items_;
};

}  // namespace lumivex::win32
