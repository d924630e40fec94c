// The settings dialog: two read-only fields with up-down spinners, OK and Cancel. Modal over the
// main window; no default and no cancel button, so Enter presses only a focused button and Esc
// does nothing.
#include "win32/Win32Desktop.h"

#include <commctrl.h>

#include "core/Layout.h"
#include "core/SettingDlg.h"
#include "core/Texts.h"
#include "win32/Controls.h"
#include "win32/Dialogs.h"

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

// A box in its parent's client coordinates.
RECT ChildRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A spinner bound to its field as the system binds an up-down aligned right: the field is laid out
// as wide as field and spinner together, and on UDM_SETBUDDY the control takes its width off the
// field's right side and moves over the field's right border, so the two share it. The system
// chooses that overlap. A control that keeps a width of its own instead of the one it was given
// (Wine's is fixed at 96-dpi pixels) is brought to the layout's, the overlap kept as it chose.
// Called again after each new layout, which has made the field as wide as both once more.
void BindSpinner(const ScaledWindow& lay, HWND spinner, HWND field, const layout::Box& fieldBox,
                 const layout::Box& spinnerBox) {
    const int width = lay.Scale(spinnerBox.Width), fieldWidth = lay.Scale(fieldBox.Width);
    SetWindowPos(spinner, nullptr, 0, 0, width, lay.Scale(spinnerBox.Height),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(spinner, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
    const RECT f = ChildRect(field), s = ChildRect(spinner);
    if (s.right - s.left == width && f.right - f.left == fieldWidth) return;
    const int overlap = f.right - s.left;
    SetWindowPos(field, nullptr, f.left, f.top, fieldWidth, f.bottom - f.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(spinner, nullptr, f.left + fieldWidth - overlap, s.top, width, s.bottom - s.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Range, position and steps, once the spinner writes into its bound field.
void SetUpSpinner(HWND spinner, int16_t position) {
    SendMessageW(spinner, UDM_SETRANGE32, layout::OffsetMin, layout::OffsetMax);
    SendMessageW(spinner, UDM_SETPOS32, 0, position);
    // One step of 1 however long an arrow is held: the control's own default speeds up to 5 and 20.
    UDACCEL step{0, 1};
    SendMessageW(spinner, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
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
    // Each field comes right after its label: MSAA names an edit by the label before it in
    // z-order.
    lay.Add(hwnd, L"STATIC", text::SettingHorizontal, SS_LEFT, inGroup(Lposx), IdLposx);
    // Each field is laid out as wide as field and spinner together; its bound spinner takes its
    // part of that width.
    auto withSpinner = [&](const Box& field, const Box& spinner) {
        return inGroup(Box{field.Left, field.Top, spinner.Left + spinner.Width - field.Left, field.Height});
    };
    w.eposx = lay.Add(hwnd, L"EDIT", "0", ES_READONLY | ES_LEFT | WS_TABSTOP | WS_GROUP, withSpinner(Eposx, UDposx),
                      IdEposx, ScaledWindow::Sizing::Scaled, WS_EX_CLIENTEDGE);
    lay.Add(hwnd, L"STATIC", text::SettingVertical, SS_LEFT, inGroup(Lposy), IdLposy);
    w.eposy = lay.Add(hwnd, L"EDIT", "0", ES_READONLY | ES_LEFT | WS_TABSTOP, withSpinner(Eposy, UDposy), IdEposy,
                      ScaledWindow::Sizing::Scaled, WS_EX_CLIENTEDGE);
    constexpr DWORD spinnerStyle = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
    w.udposx = CreateControl(hwnd, UPDOWN_CLASSW, "", spinnerStyle, 0, 0, 0, 0, IdUDposx, nullptr);
    w.udposy = CreateControl(hwnd, UPDOWN_CLASSW, "", spinnerStyle, 0, 0, 0, 0, IdUDposy, nullptr);
    lay.afterRescale = [&w, &lay] {
        BindSpinner(lay, w.udposx, w.eposx, Eposx, UDposx);
        BindSpinner(lay, w.udposy, w.eposy, Eposy, UDposy);
    };
    lay.afterRescale();
    SetUpSpinner(w.udposx, dialog.UDposx);
    SetUpSpinner(w.udposy, dialog.UDposy);
    w.btnOk = lay.Add(hwnd, L"BUTTON", text::ButtonOk, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, SettingOk, IdBTNok);
    w.btnCancel = lay.Add(hwnd, L"BUTTON", text::ButtonCancel, BS_PUSHBUTTON | WS_TABSTOP, SettingCancel, IdBTNcancel);

    ShowWindow(hwnd, SW_SHOW);
    SetFocus(w.eposx);
    RunModal(hwnd, main_, w.done);
    DestroyWindow(hwnd);
}

}  // namespace lumivex::win32
