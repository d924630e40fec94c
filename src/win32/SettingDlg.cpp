// The settings dialog: two read-only fields with up-down spinners, OK and Cancel. Modal over the
// main window; no default and no cancel button, so Enter presses only a focused button and Esc
// does nothing.
#include "Win32Desktop.h"

#include <commctrl.h>


#include "Layout.h"
#include "SettingDlg.h"
#include "Texts.h"

namespace lumivex::win32 {

namespace {

// Control ids; none is IDOK or IDCANCEL, which Enter and Esc send.
constexpr int IdGroupBox1 = 401;
constexpr int IdLposx = 402;
constexpr int IdLposy = 403;
constexpr int IdEposx = 404;
constexpr int IdEposy = 405;
constexpr int IdUDposx = 406;
constexpr int IdUDposy = 407;
constexpr int IdBTNok = 408;
constexpr int IdBTNcancel = 409;

struct SettingWindow {
    TSettingForm* form = nullptr;
    HWND hwnd = nullptr;
    HWND eposx = nullptr;
    HWND udposx = nullptr;
    HWND udposy = nullptr;
    HWND btnOk = nullptr;
    HWND btnCancel = nullptr;
    bool done = false;

    void Ok() {
        BOOL failed = FALSE;
        const auto x = SendMessageW(udposx, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
        const auto y = SendMessageW(udposy, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
        form->UDposx = static_cast<int16_t>(x);
        form->UDposy = static_cast<int16_t>(y);
        Win32Desktop::Instance().Call([this] { form->BTNokClick(); });
        done = true;
    }
    void Cancel() {
        Win32Desktop::Instance().Call([this] { form->BTNcancelClick(); });
        done = true;
    }
};

LRESULT CALLBACK SettingWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = WindowState<SettingWindow>(hwnd, msg, lParam);
    if (w == nullptr || w->done) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IdBTNok && HIWORD(wParam) == BN_CLICKED) {
            w->Ok();
        } else if (id == IdBTNcancel && HIWORD(wParam) == BN_CLICKED) {
            w->Cancel();
        } else if (id == IDOK) {
            // Enter: only a focused button is pressed; in a field it does nothing.
            HWND focus = GetFocus();
            if (focus == w->btnOk)
                w->Ok();
            else if (focus == w->btnCancel)
                w->Cancel();
        }
        // IDCANCEL (Esc) is ignored: the dialog has no cancel button.
        return 0;
    }
    case WM_CLOSE:
        w->Cancel();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateSpinner(HWND dialog, HWND buddy, int id, int16_t position) {
    HWND spinner = CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                                   WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0,
                                   Scale(layout::UDposx.Width), Scale(layout::UDposx.Height), dialog,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    if (!spinner) return nullptr;
    SendMessageW(spinner, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
    SendMessageW(spinner, UDM_SETRANGE32, layout::OffsetMin, layout::OffsetMax);
    SendMessageW(spinner, UDM_SETPOS32, 0, position);
    // One step of 1 however long an arrow is held: the control's own default speeds up to 5 and 20.
    UDACCEL step{0, 1};
    SendMessageW(spinner, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
    return spinner;
}

}  // namespace

void Win32Desktop::RunSettingDialog(TSettingForm& dialog) {
    SettingWindow w;
    w.form = &dialog;
    w.hwnd = CreateDialogWindow(instance_, main_, L"TSettingForm", SettingWndProc, text::SettingCaption,
                                layout::SettingClientWidth, layout::SettingClientHeight, &w);

    using namespace layout;
    HFONT font = mainFont_;
    const Box& g = SettingGroupBox;
    // Controls inside the group box are laid out relative to it; they are the dialog's children,
    // so their notifications come here.
    auto inGroup = [&](const Box& b, const wchar_t* cls, const char* caption, DWORD style, int id, int extraWidth = 0) {
        return CreateControl(w.hwnd, cls, caption, style, Scale(g.Left + b.Left), Scale(g.Top + b.Top),
                             Scale(b.Width + extraWidth), Scale(b.Height), id, font,
                             cls == std::wstring(L"EDIT") ? WS_EX_CLIENTEDGE : 0);
    };
    CreateControl(w.hwnd, L"BUTTON", text::SettingGroup, BS_GROUPBOX, Scale(g.Left), Scale(g.Top), Scale(g.Width),
                  Scale(g.Height), IdGroupBox1, font);
    inGroup(Lposx, L"STATIC", text::SettingHorizontal, SS_LEFT, IdLposx);
    inGroup(Lposy, L"STATIC", text::SettingVertical, SS_LEFT, IdLposy);
    // Each field is made as wide as field and spinner together; the right-aligned spinner takes
    // its part of that width.
    w.eposx = inGroup(Eposx, L"EDIT", "0", ES_READONLY | ES_LEFT | WS_TABSTOP | WS_GROUP, IdEposx, UDposx.Width);
    HWND eposy = inGroup(Eposy, L"EDIT", "0", ES_READONLY | ES_LEFT | WS_TABSTOP, IdEposy, UDposy.Width);
    w.udposx = CreateSpinner(w.hwnd, w.eposx, IdUDposx, dialog.UDposx);
    w.udposy = CreateSpinner(w.hwnd, eposy, IdUDposy, dialog.UDposy);
    w.btnOk = CreateControl(w.hwnd, L"BUTTON", text::ButtonOk, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
                            Scale(SettingOk.Left), Scale(SettingOk.Top), Scale(SettingOk.Width),
                            Scale(SettingOk.Height), IdBTNok, font);
    w.btnCancel = CreateControl(w.hwnd, L"BUTTON", text::ButtonCancel, BS_PUSHBUTTON | WS_TABSTOP,
                                Scale(SettingCancel.Left), Scale(SettingCancel.Top), Scale(SettingCancel.Width),
                                Scale(SettingCancel.Height), IdBTNcancel, font);

    ShowWindow(w.hwnd, SW_SHOW);
    SetFocus(w.eposx);
    RunModal(w.hwnd, main_, w.done);
    DestroyWindow(w.hwnd);
}

}  // namespace lumivex::win32
