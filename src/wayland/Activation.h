// The single-instance hand-over on Wayland. No client can find or raise another client's window
// there; instead a second start hands the running copy its launch activation token (the launcher's
// XDG_ACTIVATION_TOKEN, which may be absent) through the hand-over socket beside the instance lock
// (posix/HandOver.h), and the running copy asks the compositor, through xdg-activation, to
// activate its main window with it. The compositor decides; it may only mark the window as wanting
// attention.
//
// How the Wayland desktop uses it:
//   The Linux desktops listen at posix::InstanceFilePath(name, ".sock") when they own the lock
//   (qt::HandOverListener); a token handed over goes to RequestActivation(mainWindow, token),
//   mainWindow being the main form's QWindow (windowHandle()), when it is shown.
//   AcquireInstanceLock held elsewhere (or failed):
//       FindTopLevelWindow returns a handle standing for "the running copy";
//       SetForegroundWindow(that handle) calls SendActivationToken(path, LaunchActivationToken()).
//       Whatever happens the second copy goes on to exit as the core says; nothing is shown.
//   Link lumivex_wayland_activation (src/wayland/CMakeLists.txt).
#pragma once

#include <string>

#include "posix/HandOver.h"

class QWindow;

namespace lumivex::wayland {

using posix::kMaxTokenLength;
using posix::SendActivationToken;
using posix::ValidActivationToken;

// This start's own launch token: XDG_ACTIVATION_TOKEN when valid, else "".
std::string LaunchActivationToken();

// Asks the compositor to activate `window` (a shown top-level) with `token`; with "" (or when the
// compositor offers no xdg-activation) it asks as an ordinary activation request, which the
// compositor may refuse. Qt's Wayland platform does the protocol work: its activation request
// passes XDG_ACTIVATION_TOKEN on when that is set, so the token is put there for the one call.
void RequestActivation(QWindow* window, const std::string& token);

}  // namespace lumivex::wayland
