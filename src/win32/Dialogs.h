// The modal dialogs' frame: their window on the owner's monitor at its DPI, and their loop.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "win32/ScaledWindow.h"

namespace lumivex::win32 {

// Runs the modal loop of `dialog` (already created hidden) owned by `owner`: the owner takes no
// input until `done` is set; a WM_QUIT that arrives meanwhile is passed on to the outer loop.
void RunModal(HWND dialog, HWND owner, const bool& done);

class Win32Desktop;

// A modal dialog: its window and layout, made on its owner's monitor at that monitor's DPI; its
// buttons are events for the core.
struct DialogWindow {
    DialogWindow(Win32Desktop& desktop, HWND owner, int clientWidth, int clientHeight);
    Win32Desktop& desktop;
    HWND owner;
    ScaledWindow window;
    bool done = false;
};

// Makes the dialog's window, hidden: its class registered once, the dialog border with the close
// box, `state` (which starts with its DialogWindow) handed to its procedure (WindowState), centred
// on the owner and kept on the owner's work area. Throws if the system refuses it.
void CreateDialogWindow(HINSTANCE instance, DialogWindow& dialog, const wchar_t* className, WNDPROC proc,
                        const std::string& caption, void* state);
// The frame's part of a dialog's messages (DPI changes); true when handled.
bool OnDialogFrameMessage(DialogWindow& dialog, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace lumivex::win32
