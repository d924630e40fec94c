// The settings dialog: two read-only fields with up-down spinners, OK and Cancel. Modal over the
// main window; no default and no cancel button, so Enter presses only a focused button and Esc
// does nothing.
#include "win32/Win32Desktop.h"

#include <commctrl.h>

#include "core/Layout.h"
#include "core/SettingDlg.h"
#include "core/Texts.h"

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

struct SettingWindow : DialogWindow {
    using DialogWindow::DialogWindow;
    HWND eposx = nullptr;
    HWND eposy = nullptr;
    HWND udposx = nullptr;
    HWND udposy = nullptr;
    HWND btnOk = nullptr;
    HWND btnCancel = nullptr;

    void Ok() {
        BOOL failed = FALSE;
        const auto x = SendMessageW(udposx, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
        const auto y = SendMessageW(udposy, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
        desktop.Deliver(SettingDialogEvent{true, static_cast<int16_t>(x), static_cast<int16_t>(y)});
        done = true;
    }
    void Cancel() {
        desktop.Deliver(SettingDialogEvent{});
        done = true;
    }
};

LRESULT CALLBACK SettingWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = WindowState<SettingWindow>(hwnd, msg, lParam);
    LRESULT result = 0;
    if (w != nullptr && OnDialogFrameMessage(*w, hwnd, msg, wParam, lParam, result)) return result;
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

// A spinner at its own box beside its field (not aligned by the control, which would give it a
// fixed width of its own choosing at some DPIs).
HWND CreateSpinner(ScaledWindow& dialog, HWND buddy, const layout::Box& box, int id, int16_t position) {
    HWND spinner = dialog.Add(dialog.hwnd, UPDOWN_CLASSW, "", UDS_SETBUDDYINT | UDS_ARROWKEYS, box, id,
                              ScaledWindow::Sizing::Scaled);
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
    SettingWindow w(*this, main_, layout::SettingClientWidth, layout::SettingClientHeight);
    CreateDialogWindow(instance_, w, L"TSettingForm", SettingWndProc, text::SettingCaption, &w);
    HWND hwnd = w.window.hwnd;

    using namespace layout;
    ScaledWindow& lay = w.window;
    const Box& g = SettingGroupBox;
    // Controls inside the group box are laid out relative to it; they are the dialog's children,
    // so their notifications come here.
    auto inGroup = [&](const Box& b) { return Box{g.Left + b.Left, g.Top + b.Top, b.Width, b.Height}; };
    lay.Add(hwnd, L"BUTTON", text::SettingGroup, BS_GROUPBOX, g, IdGroupBox1);
    lay.Add(hwnd, L"STATIC", text::SettingHorizontal, SS_LEFT, inGroup(Lposx), IdLposx);
    lay.Add(hwnd, L"STATIC", text::SettingVertical, SS_LEFT, inGroup(Lposy), IdLposy);
    w.eposx = lay.Add(hwnd, L"EDIT", "0", ES_READONLY | ES_LEFT | WS_TABSTOP | WS_GROUP, inGroup(Eposx), IdEposx,
                      ScaledWindow::Sizing::Scaled, WS_EX_CLIENTEDGE);
    w.eposy = lay.Add(hwnd, L"EDIT", "0", ES_READONLY | ES_LEFT | WS_TABSTOP, inGroup(Eposy), IdEposy,
                      ScaledWindow::Sizing::Scaled, WS_EX_CLIENTEDGE);
    w.udposx = CreateSpinner(lay, w.eposx, inGroup(UDposx), IdUDposx, dialog.UDposx);
    w.udposy = CreateSpinner(lay, w.eposy, inGroup(UDposy), IdUDposy, dialog.UDposy);
    w.btnOk = lay.Add(hwnd, L"BUTTON", text::ButtonOk, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, SettingOk, IdBTNok);
    w.btnCancel = lay.Add(hwnd, L"BUTTON", text::ButtonCancel, BS_PUSHBUTTON | WS_TABSTOP, SettingCancel, IdBTNcancel);

    ShowWindow(hwnd, SW_SHOW);
    SetFocus(w.eposx);
    RunModal(hwnd, main_, w.done);
    DestroyWindow(hwnd);
}

}  // namespace lumivex::win32
