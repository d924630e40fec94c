// The single-instance hand-over channel on Linux: a Unix socket beside the instance lock, which the
// copy that owns the lock listens on. A later start connects and hands over one of two messages:
//   - its launch activation token (printable ASCII, at most kMaxTokenLength; none at all when it has
//     none): the running copy asks for its main window to be activated (Wayland);
//   - the start request (lumivex --start): the running copy starts tracking when its state allows,
//     and answers one byte, taken or not, which the sender waits for.
// The listener accepts only peers of its own user (SO_PEERCRED) and complete, valid messages, and
// never waits on a peer for longer than a short read timeout, so a stuck or hostile peer cannot
// hold up the program's loop; anything else on the socket is dropped. The socket lives only in a
// folder of this user's that nobody else can write to. Plain POSIX; the loop's side is
// qt::HandOverListener.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "posix/OwnedFd.h"

namespace lumivex::posix {

inline constexpr size_t kMaxTokenLength = 4096;

// A token that may travel: at most kMaxTokenLength characters, each printable ASCII (space to ~).
// The empty token is valid (a start without one still asks for the window).
bool ValidActivationToken(std::string_view token);

// One message taken from the socket.
struct HandOver {
    enum class Kind { Activation, Start };
    Kind kind = Kind::Activation;
    std::string token;  // Activation: the token handed over ("" for none)
    OwnedFd peer;       // Start: where the answer goes
};

// The listening end.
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
    // Takes one waiting connection: what it handed over, or nullopt when there was none waiting,
    // the peer is another user, or its message was too long, neither a token nor the start
    // request, or not complete within the read timeout. Never blocks longer than that timeout.
    std::optional<HandOver> Receive();

private:
    HandOverServer(OwnedFd fd, OwnedFd folder, std::string name, unsigned long long device, unsigned long long inode);
    OwnedFd fd_;
    OwnedFd folder_;                     // the folder the socket is in, held open
    std::string name_;                   // the socket's name in it
    unsigned long long device_, inode_;  // the socket file bound here
};

// The answer to a start request: whether tracking started. A sender that has gone hears nothing.
void AnswerStart(HandOver& request, bool taken);

// Hands `token` (an invalid one travels as "") to the copy listening at `path`, if that copy is
// this user's. Waits briefly for a copy that holds the lock but does not listen yet. true when the
// whole message went out.
bool SendActivationToken(const std::string& path, const std::string& token);

// Asks the copy listening at `path` (this user's only) to start tracking, and waits for its answer
// (a copy that holds the lock but does not listen yet is waited for briefly, and so is the answer).
// True when it took the start.
bool SendStartRequest(const std::string& path);

}  // namespace lumivex::posix
