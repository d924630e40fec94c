// A window manager of the test's own, for the tests of what the program asks of one.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "Basics.h"

namespace lumivex::e2e {

// A window manager of the test's own, on its own connection and thread: it maps and configures
// what clients ask, keeps _NET_CLIENT_LIST, announces EWMH activation, and records every
// _NET_ACTIVE_WINDOW request (carrying it out as window managers do: a minimised window is
// restored, then raised and focused). Iconify() minimises a window as a taskbar button would.
class RecordingWindowManager {
public:
    explicit RecordingWindowManager(const std::string& display);
    ~RecordingWindowManager();
    RecordingWindowManager(const RecordingWindowManager&) = delete;
    RecordingWindowManager& operator=(const RecordingWindowManager&) = delete;

    std::vector<::Window> ActivationRequests();  // in order, since construction or Clear()
    void Clear();
    // Unmaps w and marks it iconic (WM_STATE and _NET_WM_STATE_HIDDEN); waits until done.
    void Iconify(::Window w);
    bool Iconic(::Window w);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumivex::e2e
