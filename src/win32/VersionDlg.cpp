// The version dialog: the application picture, name and version, the rights notice and OK.
// OK, Enter and Space on the focused OK, and the close box end it; Esc does not.
#include "win32/Win32Desktop.h"

#include <cstring>

#include "core/Layout.h"
#include "core/Texts.h"
#include "core/VersionDlg.h"
#include "win32/Controls.h"
#include "win32/Dialogs.h"

#include "AppPicture.h"
#include "core/Png.h"

namespace lumivex::win32 {

namespace {

constexpr int IdIapp = 501;
constexpr int IdLapp = 502;
constexpr int IdLcopyright = 503;
constexpr int IdBTNok = 504;

struct VersionWindow : DialogWindow {
    using DialogWindow::DialogWindow;
    HWND btnOk = nullptr;

    void Ok() {
        desktop.Deliver(VersionDialogEvent{});
        done = true;
    }
};

LRESULT CALLBACK VersionWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = WindowState<VersionWindow>(hwnd, msg, lParam);
    LRESULT result = 0;
    if (w != nullptr && OnDialogFrameMessage(*w, hwnd, msg, wParam, lParam, result)) return result;
    if (w == nullptr || w->done) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IdBTNok && HIWORD(wParam) == BN_CLICKED)
            w->Ok();
        else if (id == IDOK && GetFocus() == w->btnOk)
            w->Ok();  // Enter on the focused OK
        // IDCANCEL (Esc) is ignored.
        return 0;
    }
    case WM_CLOSE:
        w->done = true;  // the close box ends it like OK, without a result
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The application picture as a bitmap the static control shows 1:1; null if it cannot be made.
GdiObject<HBITMAP> MakePictureBitmap() {
    Image image;
    try {
        image = DecodePng(AppPicturePng());
    } catch (const PngError&) {
        return nullptr;  // the dialog still shows its texts and OK
    }
    if (image.width <= 0 || image.height <= 0) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top row first, as decoded
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return nullptr;
    // 0x00RRGGBB is exactly a 32-bit DIB pixel (blue in the low byte).
    std::memcpy(bits, image.pixels.data(), image.pixels.size() * sizeof(uint32_t));
    return bitmap;
}

}  // namespace

void Win32Desktop::RunVersionDialog(TVersionForm&) {
    VersionWindow w(*this, main_, layout::VersionClientWidth, layout::VersionClientHeight);
    CreateDialogWindow(instance_, w, L"TVersionForm", VersionWndProc, text::VersionCaption, &w);
    HWND hwnd = w.window.hwnd;

    using namespace layout;
    using Sizing = ScaledWindow::Sizing;
    ScaledWindow& lay = w.window;
    // The picture is shown at its own 48 x 48 pixels at every DPI.
    const GdiObject<HBITMAP> picture = MakePictureBitmap();  // outlives the dialog that shows it
    // Its text is only its name, which MSAA reads (a picture static draws no text; no resource of
    // that name exists, so none is loaded).
    HWND iapp = lay.Add(hwnd, L"STATIC", text::AppPictureName, SS_BITMAP | SS_REALSIZECONTROL, Iapp, IdIapp,
                        Sizing::Unscaled);
    if (iapp && picture) SendMessageW(iapp, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture.get()));
    // Both labels size themselves to their text.
    lay.Add(hwnd, L"STATIC", text::VersionLine, SS_LEFT | SS_NOPREFIX, Lapp, IdLapp, Sizing::FitText);
    lay.Add(hwnd, L"STATIC", text::RightsNotice, SS_LEFT | SS_NOPREFIX, Lcopyright, IdLcopyright, Sizing::FitText);
    w.btnOk = lay.Add(hwnd, L"BUTTON", text::ButtonOk, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, VersionOk, IdBTNok);

    ShowWindow(hwnd, SW_SHOW);
    SetFocus(w.btnOk);
    RunModal(hwnd, main_, w.done);
    DestroyWindow(hwnd);
}

}  // namespace lumivex::win32
