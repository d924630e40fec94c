// The program's entry: the single-instance rule, the main window's life, the error box for
// whatever escapes.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/Desktop.h"

namespace lumivex {

inline constexpr int ExitNormal = 0;
inline constexpr int ExitSecondInstance = -1;
// The window system cannot be reached (no display): nothing was shown.
inline constexpr int ExitNoDesktop = 1;

// How the program was started: plainly, or to start tracking at once (--start, /start). With a
// copy running, a start hands the request to it and ends: 0 when it took the start, -1 when it
// could not (busy, or out of reach). Without one, the program runs and starts tracking as soon as
// its main window is there.
enum class Launch { Plain, Start };

// Runs the whole program on a desktop and returns the process exit code.
int RunApplication(Desktop& desktop, Launch launch = Launch::Plain);

// Error boxes of the program open now: a start asked from outside waits for none of them.
extern int ErrorBoxesOpen;
// The error box, counted while it is open.
void ReportError(Desktop& desktop, const std::string& message);

// How an event handler's exception is reported: the standard error box, and the program goes on.
// A throw of something that is no exception shows an empty message.
template <class F>
void Guarded(Desktop& desktop, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        ReportError(desktop, e.what());
    } catch (...) {
        ReportError(desktop, "");
    }
}

}  // namespace lumivex
