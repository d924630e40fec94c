// The program's entry: the single-instance rule, the main window's life, the error box for
// whatever escapes.
#pragma once

#include <exception>
#include <utility>

#include "core/Desktop.h"

namespace lumivex {

inline constexpr int ExitNormal = 0;
inline constexpr int ExitSecondInstance = -1;
// The window system cannot be reached (no display): nothing was shown.
inline constexpr int ExitNoDesktop = 1;

// Runs the whole program on a desktop and returns the process exit code.
int RunApplication(Desktop& desktop);

// How an event handler's exception is reported: the standard error box, and the program goes on.
// A throw of something that is no exception shows an empty message.
template <class F>
void Guarded(Desktop& desktop, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        desktop.ShowError(e.what());
    } catch (...) {
        desktop.ShowError("");
    }
}

}  // namespace lumivex
