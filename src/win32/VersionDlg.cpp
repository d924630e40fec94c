// The version dialog: the application picture, name and version, the rights notice and OK.
// OK, Enter and Space on the focused OK, and the close box end it; Esc does not.
#include "Win32Desktop.h"

#include <cstring>

#include "Layout.h"
#include "Texts.h"
#include "VersionDlg.h"

#include "AppPicture.h"
#include "Png.h"

namespace lumivex::win32 {

namespace {

constexpr int IdIapp = 501;
constexpr int IdLapp = 502;
constexpr int IdLcopyright = 503;
constexpr int IdBTNok = 504;

struct VersionWindow {
    TVersionForm* form = nullptr;
    HWND btnOk = nullptr;
    bool done = false;

    void Ok() {
        Win32Desktop::Instance().Call([this] { form->BTNokClick(); });
        done = true;
    }
};

LRESULT CALLBACK VersionWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = WindowState<VersionWindow>(hwnd, msg, lParam);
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
HBITMAP MakePictureBitmap() {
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
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    // 0x00RRGGBB is exactly a 32-bit DIB pixel (blue in the low byte).
    std::memcpy(bits, image.pixels.data(), image.pixels.size() * sizeof(uint32_t));
    return bitmap;
}

}  // namespace

void Win32Desktop::RunVersionDialog(TVersionForm& dialog) {
    VersionWindow w;
    w.form = &dialog;
    HWND hwnd = CreateDialogWindow(instance_, main_, L"TVersionForm", VersionWndProc, text::VersionCaption,
                                   layout::VersionClientWidth, layout::VersionClientHeight, &w);

    using namespace layout;
    HFONT font = mainFont_;
    // The picture is shown at its own 48 x 48 pixels, unscaled.
    HBITMAP picture = MakePictureBitmap();
    HWND iapp = CreateControl(hwnd, L"STATIC", "", SS_BITMAP | SS_REALSIZECONTROL, Scale(Iapp.Left), Scale(Iapp.Top),
                              Iapp.Width, Iapp.Height, IdIapp, nullptr);
    if (iapp && picture) SendMessageW(iapp, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    // Both labels size themselves to their text.
    struct Label {
        Box box;
        const char* caption;
        int id;
    };
    for (const Label& l : {Label{Lapp, text::VersionLine, IdLapp}, Label{Lcopyright, text::RightsNotice, IdLcopyright}})
        CreateControl(hwnd, L"STATIC", l.caption, SS_LEFT | SS_NOPREFIX, Scale(l.box.Left), Scale(l.box.Top),
                      TextWidth(font, Wide(l.caption)), Scale(l.box.Height), l.id, font);
    w.btnOk = CreateControl(hwnd, L"BUTTON", text::ButtonOk, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
                            Scale(VersionOk.Left), Scale(VersionOk.Top), Scale(VersionOk.Width),
                            Scale(VersionOk.Height), IdBTNok, font);

    ShowWindow(hwnd, SW_SHOW);
    SetFocus(w.btnOk);
    RunModal(hwnd, main_, w.done);
    DestroyWindow(hwnd);
    if (picture) DeleteObject(picture);
}

}  // namespace lumivex::win32
