// The single-instance hand-over on Wayland. No client can find or raise another client's window
// there; instead a second start hands the running copy its launch activation token (the launcher's
// XDG_ACTIVATION_TOKEN, which may be absent) through a Unix socket beside the instance lock, and
// the running copy asks the compositor, through xdg-activation, to activate its main window with
// it. The compositor decides; it may only mark the window as wanting attention.
//
// How the Wayland desktop uses it:
//   path = posix::InstanceFilePath(name, ".sock")      (the lock's folder and naming, host included)
//   AcquireInstanceLock owned (only the owner may listen: it replaces a socket left at the path):
//       listener = ActivationListener::Create(path,
//                      [&](const std::string& token) { RequestActivation(mainWindow, token); }, why);
//       mainWindow being the main form's QWindow (windowHandle()); the listener is kept for the
//       run and destroyed before the QApplication. Null: no hand-over this run, nothing else changes.
//   AcquireInstanceLock held elsewhere (or failed):
//       FindTopLevelWindow returns a handle standing for "the running copy";
//       SetForegroundWindow(that handle) calls SendActivationToken(path, LaunchActivationToken()).
//       Whatever happens the second copy goes on to exit as the core says; nothing is shown.
//   Link lumivex_wayland_activation (src/wayland/CMakeLists.txt).
//
// The exchange: the sender connects, writes the token (at most kMaxTokenLength printable ASCII
// characters, none at all when it has no token) and closes. The listener accepts only peers of its
// own user (SO_PEERCRED) and complete, valid messages, and never waits on a peer for longer than
// a short read timeout, so a stuck or hostile peer cannot hold up the program's loop. The socket
// lives only in a folder of this user's that nobody else can write to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "posix/OwnedFd.h"

class QSocketNotifier;
class QWindow;

namespace lumivex::wayland {

inline constexpr size_t kMaxTokenLength = 4096;

// A token that may travel: at most kMaxTokenLength characters, each printable ASCII (space to ~).
// The empty token is valid (a start without one still asks for the window).
bool ValidActivationToken(std::string_view token);

// This start's own launch token: XDG_ACTIVATION_TOKEN when valid, else "".
std::string LaunchActivationToken();

// The listening end, plain POSIX (the loop's side is ActivationListener).
class HandOverServer {
public:
    // Listens at `path`. A socket left there by a copy that crashed is replaced; anything else at
    // the path, a folder that is not this user's own or that others may write to, or a path too
    // long for a socket address, gives null and why.
    static std::unique_ptr<HandOverServer> Listen(const std::string& path, std::string& error);
    // Stops listening and removes the socket, unless another socket has replaced it since.
    ~HandOverServer();
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    // Readable when a hand-over is waiting.
    int Fd() const { return fd_.Get(); }
    // Takes one waiting connection: the token it handed over, or nullopt when there was none
    // waiting, the peer is another user, or its message was too long, not printable, or not
    // complete within the read timeout. Never blocks longer than that timeout.
    std::optional<std::string> Receive();

private:
    HandOverServer(posix::OwnedFd fd, posix::OwnedFd folder, std::string name, unsigned long long device,
                   unsigned long long inode);
    posix::OwnedFd fd_;
    posix::OwnedFd folder_;              // the folder the socket is in, held open
    std::string name_;                   // the socket's name in it
    unsigned long long device_, inode_;  // the socket file bound here
};

// Hands `token` (an invalid one travels as "") to the copy listening at `path`, if that copy is
// this user's. Waits briefly for a copy that holds the lock but does not listen yet. true when the
// whole message went out.
bool SendActivationToken(const std::string& path, const std::string& token);

// The listening end in Qt's loop: onToken runs on the loop's thread for each hand-over received.
class ActivationListener {
public:
    static std::unique_ptr<ActivationListener> Create(const std::string& path,
                                                      std::function<void(const std::string&)> onToken,
                                                      std::string& error);
    ~ActivationListener();
    ActivationListener(const ActivationListener&) = delete;
    ActivationListener& operator=(const ActivationListener&) = delete;

private:
    ActivationListener(std::unique_ptr<HandOverServer> server, std::function<void(const std::string&)> onToken);
    std::unique_ptr<HandOverServer> server_;
    std::function<void(const std::string&)> onToken_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Asks the compositor to activate `window` (a shown top-level) with `token`; with "" (or when the
// compositor offers no xdg-activation) it asks as an ordinary activation request, which the
// compositor may refuse. Qt's Wayland platform does the protocol work: its activation request
// passes XDG_ACTIVATION_TOKEN on when that is set, so the token is put there for the one call.
void RequestActivation(QWindow* window, const std::string& token);

}  // namespace lumivex::wayland
