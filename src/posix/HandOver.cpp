#include "posix/HandOver.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "posix/OwnFolder.h"

namespace lumivex::posix {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the listener gives a connected peer to send its whole message; the program's loop is
// held up at most this long by a peer that sends nothing.
constexpr milliseconds kReadTimeout{250};
// How long a second start tries to reach a copy that holds the lock but does not listen yet (two
// starts in the same moment).
constexpr milliseconds kConnectWait{1000};
// How long a start request waits for the running copy's answer: it comes once the copy has started
// (hooks set, window hidden), or at once when it is busy. An error box the start shows holds it up.
constexpr milliseconds kAnswerWait{5000};

// The start request: a control character first, so no token can be mistaken for it.
constexpr std::string_view kStartMessage{"\x01start", 6};
constexpr char kTaken = '1', kNotTaken = '0';

struct Place {
    OwnedFd folder;
    std::string name;
    sockaddr_un address{};
    socklen_t length = 0;
};

// Splits `path` into its checked folder and the name in it, and makes the socket address: the path
// itself, or, when that is longer than a socket address holds (a deep home folder and a long host
// name), the same file reached through the open folder's descriptor.
bool PlaceOf(const std::string& path, Place& place, std::string& error) {
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size()) {
        error = "not a socket path: \"" + path + "\"";
        return false;
    }
    place.name = path.substr(slash + 1);
    // Nobody else may write there: another user could put their own socket at the name and be
    // handed the token.
    place.folder = OpenOwnFolder(slash == 0 ? "/" : path.substr(0, slash), 022, &error);
    if (!place.folder.Valid()) return false;
    std::string reach = path;
    if (reach.size() >= sizeof place.address.sun_path)
        reach = "/proc/self/fd/" + std::to_string(place.folder.Get()) + "/" + place.name;
    if (reach.size() >= sizeof place.address.sun_path) {
        error = "socket name too long: " + place.name;
        return false;
    }
    place.address.sun_family = AF_UNIX;
    std::memcpy(place.address.sun_path, reach.c_str(), reach.size() + 1);
    place.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + reach.size() + 1);
    return true;
}

bool PeerIsThisUser(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == geteuid();
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool ValidActivationToken(std::string_view token) {
    if (token.size() > kMaxTokenLength) return false;
    for (const char c : token)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

HandOverServer::HandOverServer(OwnedFd fd, OwnedFd folder, std::string name, unsigned long long device,
                               unsigned long long inode)
    : fd_(std::move(fd)), folder_(std::move(folder)), name_(std::move(name)), device_(device), inode_(inode) {}

std::unique_ptr<HandOverServer> HandOverServer::Listen(const std::string& path, std::string& error) {
    Place place;
    if (!PlaceOf(path, place, error)) return nullptr;
    const int folder = place.folder.Get();

    // Only the lock's owner listens, so a socket already there was left by a copy that crashed.
    struct stat st {};
    if (fstatat(folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            error = path + " is in the way and is not a socket of this user's";
            return nullptr;
        }
        if (unlinkat(folder, place.name.c_str(), 0) != 0) {
            error = "cannot remove the old socket " + path + ": " + std::strerror(errno);
            return nullptr;
        }
    }

    OwnedFd server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (server.Get() < 0 || bind(server.Get(), reinterpret_cast<const sockaddr*>(&place.address), place.length) != 0) {
        error = "cannot make the socket " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (fchmodat(folder, place.name.c_str(), 0600, 0) != 0 || listen(server.Get(), 8) != 0 ||
        fstatat(folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        unlinkat(folder, place.name.c_str(), 0);
        return nullptr;
    }
    return std::unique_ptr<HandOverServer>(
        new HandOverServer(std::move(server), std::move(place.folder), place.name, st.st_dev, st.st_ino));
}

HandOverServer::~HandOverServer() {
    fd_.Close();
    struct stat st {};
    if (fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
        st.st_ino == inode_)
        unlinkat(folder_.Get(), name_.c_str(), 0);
}

std::optional<HandOver> HandOverServer::Receive() {
    OwnedFd peer(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (peer.Get() < 0 || !PeerIsThisUser(peer.Get())) return std::nullopt;

    // The message is complete when the peer closes; one byte past the limit is enough to refuse it.
    const Clock::time_point deadline = Clock::now() + kReadTimeout;
    std::string message;
    char buffer[1024];
    for (;;) {
        const ssize_t n = read(peer.Get(), buffer, sizeof buffer);
        if (n > 0) {
            message.append(buffer, static_cast<size_t>(n));
            if (message.size() > kMaxTokenLength) return std::nullopt;
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EINTR) {
            const int wait = MillisecondsUntil(deadline);
            if (wait == 0) return std::nullopt;
            pollfd readable{peer.Get(), POLLIN, 0};
            poll(&readable, 1, wait);
        } else {
            return std::nullopt;
        }
    }
    HandOver handOver;
    if (message == kStartMessage) {
        handOver.kind = HandOver::Kind::Start;
        handOver.peer = std::move(peer);
    } else if (ValidActivationToken(message)) {
        handOver.token = std::move(message);
    } else {
        return std::nullopt;
    }
    return handOver;
}

void AnswerStart(HandOver& request, bool taken) {
    if (request.kind != HandOver::Kind::Start || !request.peer.Valid()) return;
    const char answer = taken ? kTaken : kNotTaken;
    (void)!send(request.peer.Get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    request.peer.Close();
}

namespace {

// Connects to this user's copy listening at `path` and writes the whole message; an invalid
// connection when it could not.
OwnedFd Hand(const std::string& path, std::string_view message) {
    Place place;
    std::string error;
    if (!PlaceOf(path, place, error)) return OwnedFd();

    const Clock::time_point deadline = Clock::now() + kConnectWait;
    OwnedFd client;
    for (;;) {
        client = OwnedFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (client.Get() < 0) return OwnedFd();
        // A listener too busy to take the connection (or to read) is not waited on for long.
        const timeval limit{1, 0};
        setsockopt(client.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (connect(client.Get(), reinterpret_cast<const sockaddr*>(&place.address), place.length) == 0) break;
        const int failure = errno;
        if ((failure != ENOENT && failure != ECONNREFUSED) || MillisecondsUntil(deadline) == 0) return OwnedFd();
        std::this_thread::sleep_for(milliseconds(50));
    }
    // What is handed over is for our own running copy only.
    if (!PeerIsThisUser(client.Get())) return OwnedFd();
    for (size_t sent = 0; sent < message.size();) {
        const ssize_t n = send(client.Get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return OwnedFd();
        sent += static_cast<size_t>(n);
    }
    return client;
}

}  // namespace

bool SendActivationToken(const std::string& path, const std::string& token) {
    return Hand(path, ValidActivationToken(token) ? token : std::string()).Valid();
}

bool SendStartRequest(const std::string& path) {
    OwnedFd client = Hand(path, kStartMessage);
    // The message ends here: the listener reads up to the close, then answers.
    if (!client.Valid() || shutdown(client.Get(), SHUT_WR) != 0) return false;
    const Clock::time_point deadline = Clock::now() + kAnswerWait;
    for (;;) {
        char answer = 0;
        const ssize_t n = recv(client.Get(), &answer, 1, MSG_DONTWAIT);
        if (n == 1) return answer == kTaken;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        const int wait = MillisecondsUntil(deadline);
        if (wait == 0) return false;
        pollfd readable{client.Get(), POLLIN, 0};
        poll(&readable, 1, wait);
    }
}

}  // namespace lumivex::posix
