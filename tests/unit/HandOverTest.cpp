// The single-instance hand-over's socket exchange: what the running copy accepts as a token, who
// may hand one over, where the socket may live, and that no peer can hold up the listener.
#include "posix/HandOver.h"
#include "qt/HandOverListener.h"

#include "AsNobody.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumivex::posix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::AsNobody;
using test::kNobody;

// A client that speaks the exchange by hand: connects to `path`, writes `bytes`, and closes unless
// told to stay.
class RawPeer {
public:
    explicit RawPeer(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawPeer() { Close(); }
    bool Connected() const { return connected_; }
    bool Write(const std::string& bytes) {
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Ends the message but stays to read an answer.
    void EndMessage() { shutdown(fd_, SHUT_WR); }
    // The listener's answer: its byte, "" when it closed without one (or none came in 10 s).
    std::string Answer() {
        pollfd p{fd_, POLLIN, 0};
        char c;
        return poll(&p, 1, 10000) == 1 && read(fd_, &c, 1) == 1 ? std::string(1, c) : std::string();
    }

private:
    int fd_;
    bool connected_ = false;
};

// What a hand-over carried when it was a token; nothing for anything else.
std::optional<std::string> TokenOf(const std::optional<HandOver>& h) {
    if (!h || h->kind != HandOver::Kind::Activation) return std::nullopt;
    return h->token;
}

// Waits (bounded) until the listener has a connection waiting.
bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 10000) == 1;
}

void MakeFolder(const fs::path& p, mode_t mode) {
    fs::create_directory(p);
    chmod(p.c_str(), mode);
}

std::unique_ptr<HandOverServer> ListenOrFail(const std::string& path) {
    std::string error;
    std::unique_ptr<HandOverServer> server = HandOverServer::Listen(path, error);
    EXPECT_NE(server, nullptr) << error;
    return server;
}

// --- What the listener takes from a peer --------------------------------------------------------

struct RawCase {
    const char* name;
    std::string bytes;
    bool closes;                          // the peer closes after writing
    std::optional<std::string> received;  // what Receive gives
};

TEST(HandOverReceive, TakesOnlyCompletePrintableMessagesUpToTheLimit) {
    const std::string longest(kMaxTokenLength, 'x');
    const std::vector<RawCase> cases = {
        {"a token", "sway-activation/1a2b-Z_9.x", true, "sway-activation/1a2b-Z_9.x"},
        {"no token (a start without one)", "", true, ""},
        {"a space and every other printable", " !~", true, " !~"},
        {"exactly the limit", longest, true, longest},
        {"one past the limit", longest + "x", true, std::nullopt},
        {"far past the limit", std::string(200000, 'x'), true, std::nullopt},
        {"a line break", "token\n", true, std::nullopt},
        {"a control character", std::string("tok\0en", 6), true, std::nullopt},
        {"a byte above ASCII", "caf\xc3\xa9", true, std::nullopt},
        {"sends nothing and stays", "", false, std::nullopt},
        {"sends part and stays", "half-a-tok", false, std::nullopt},
    };
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(path);
        ASSERT_TRUE(peer.Connected());
        // Written from a thread: a message larger than the socket's buffer waits for the reader.
        std::thread writer([&] {
            peer.Write(c.bytes);
            if (c.closes) peer.Close();
        });
        ASSERT_TRUE(WaitReadable(server->Fd()));
        EXPECT_EQ(TokenOf(server->Receive()), c.received);
        writer.join();  // a writer held up by a full buffer is let go when the listener gives up
        peer.Close();
    }
    // A listener that refused all of that still takes the next hand-over.
    ASSERT_TRUE(SendActivationToken(path, "after-all-that"));
    EXPECT_EQ(TokenOf(server->Receive()), "after-all-that");
}

TEST(HandOverReceive, NothingWaitingGivesNothingAtOnce) {
    TempDir dir;
    std::unique_ptr<HandOverServer> server = ListenOrFail(dir.Dir() + "instance.sock");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(TokenOf(server->Receive()), std::nullopt);
}

// --- What the sending side hands over --------------------------------------------------------

TEST(HandOverSend, SendsValidTokensAsTheyAreAndInvalidOnesAsNone) {
    struct Case {
        const char* name;
        std::string token;
        std::string received;
    };
    const std::vector<Case> cases = {
        {"a token", "kwin-42", "kwin-42"},
        {"none", "", ""},
        {"the longest", std::string(kMaxTokenLength, 'k'), std::string(kMaxTokenLength, 'k')},
        {"too long", std::string(kMaxTokenLength + 1, 'k'), ""},
        {"not printable", "to\x1b[2Jken", ""},
    };
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SendActivationToken(path, c.token));
        ASSERT_TRUE(WaitReadable(server->Fd()));
        EXPECT_EQ(TokenOf(server->Receive()), c.received);
    }
}

TEST(HandOverSend, NoRunningListenerIsAQuietFailure) {
    TempDir dir;
    EXPECT_FALSE(SendActivationToken(dir.Dir() + "nobody-listens.sock", "t"));
    EXPECT_FALSE(SendActivationToken("", "t"));
    EXPECT_FALSE(SendActivationToken("relative.sock", "t"));
}

TEST(HandOverSend, ReachesACopyThatStartsListeningAMomentLater) {
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::future<bool> sent = std::async(std::launch::async, [&] { return SendActivationToken(path, "late"); });
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(sent.get());
    ASSERT_TRUE(WaitReadable(server->Fd()));
    EXPECT_EQ(TokenOf(server->Receive()), "late");
}

// --- The socket file and its folder ------------------------------------------------------------

TEST(HandOverSocket, ReplacesASocketLeftByACrashAndNothingElse) {
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    {
        // What a copy that crashed leaves: a bound socket file nobody listens on.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    EXPECT_FALSE(SendActivationToken(path, "to-the-dead"));
    {
        std::unique_ptr<HandOverServer> server = ListenOrFail(path);
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(SendActivationToken(path, "to-the-living"));
        EXPECT_EQ(TokenOf(server->Receive()), "to-the-living");
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "only this user may connect";
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the socket goes when the listener does";

    // A file of the user's own at the name is not removed to make room.
    std::ofstream(path) << "keep me";
    std::string error;
    EXPECT_EQ(HandOverServer::Listen(path, error), nullptr);
    EXPECT_NE(error, "");
    std::string kept;
    std::getline(std::ifstream(path), kept);
    EXPECT_EQ(kept, "keep me");
}

TEST(HandOverSocket, AListenerGoneLateLeavesItsSuccessorsSocket) {
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::unique_ptr<HandOverServer> first = ListenOrFail(path);
    std::unique_ptr<HandOverServer> second = ListenOrFail(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first.reset();
    ASSERT_TRUE(SendActivationToken(path, "for-the-second"));
    EXPECT_EQ(TokenOf(second->Receive()), "for-the-second");
}

TEST(HandOverSocket, WorksWhereThePathIsTooLongForASocketAddress) {
    TempDir dir;
    fs::path deep = dir.Path();
    for (int i = 0; deep.string().size() < 150; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
    fs::create_directories(deep);
    const std::string path = (deep / "Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC-some-long-host-name.sock").string();
    ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(fs::is_socket(path)) << "the socket is at the path itself";
    ASSERT_TRUE(SendActivationToken(path, "deep"));
    EXPECT_EQ(TokenOf(server->Receive()), "deep");
}

TEST(HandOverSocket, RefusesAFolderOthersMayWriteToOrNotTheUsersOwn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"writable by everyone", [](const fs::path& p) { MakeFolder(p, 0777); }, false},
        {"writable by the group", [](const fs::path& p) { MakeFolder(p, 0770); }, false},
        {"sticky and writable by everyone, like /tmp",
         [](const fs::path& p) { MakeFolder(p, 01777); }, false},
        {"a link to a good folder",
         [](const fs::path& p) {
             MakeFolder(p.string() + "-real", 0700);
             fs::create_directory_symlink(p.string() + "-real", p);
         },
         false},
        {"another user's",
         [](const fs::path& p) {
             MakeFolder(p, 0755);
             [[maybe_unused]] int r = chown(p.c_str(), kNobody, kNobody);
         },
         true},
    };
    TempDir dir;
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        const fs::path folder = dir.Path() / ("folder" + std::to_string(i++));
        c.make(folder);
        const std::string path = (folder / "instance.sock").string();
        std::string error;
        EXPECT_EQ(HandOverServer::Listen(path, error), nullptr);
        EXPECT_NE(error, "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_FALSE(SendActivationToken(path, "t"));
    }
}

// --- Other users ---------------------------------------------------------------------------------

TEST(HandOverUsers, APeerOfAnotherUserIsNotHeard) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    // As if the socket's own protection were lost: only the peer check is left.
    chmod(path.c_str(), 0666);
    const std::string peer = AsNobody([&] {
        RawPeer raw(path);
        return raw.Connected() && raw.Write("intruder") ? "sent" : std::string("could not send: ") + std::strerror(errno);
    });
    ASSERT_EQ(peer, "sent");
    ASSERT_TRUE(WaitReadable(server->Fd()));
    EXPECT_EQ(TokenOf(server->Receive()), std::nullopt);
    // Nor does anything of another user's sit in the way of this user's next hand-over.
    ASSERT_TRUE(SendActivationToken(path, "mine"));
    EXPECT_EQ(TokenOf(server->Receive()), "mine");
}

TEST(HandOverUsers, TheTokenIsNotHandedToAListenerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const fs::path theirs = dir.Path() / "theirs";
    const fs::path mine = dir.Path() / "mine";
    fs::create_directory(theirs);
    fs::create_directory(mine);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    chmod(mine.c_str(), 0700);

    // The other user listens in their own folder and reports what reaches them; their socket is
    // then put at the name this user's copy listens at.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string heard;
    std::thread other([&] {
        heard = AsNobody([&] {
            const int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, (theirs / "s.sock").c_str(), sizeof address.sun_path - 1);
            if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 1) != 0)
                return std::string("could not listen");
            chmod(address.sun_path, 0666);
            [[maybe_unused]] ssize_t w = write(ready[1], "r", 1);
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return std::string("nobody came");
            const int c = accept(s, nullptr, nullptr);
            std::string got = "heard:";
            char buffer[256];
            for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
            return got;
        });
    });
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    const fs::path path = mine / "instance.sock";
    fs::rename(theirs / "s.sock", path);
    EXPECT_FALSE(SendActivationToken(path.string(), "secret"));
    other.join();
    EXPECT_EQ(heard, "heard:") << "the other user's listener got the token";
    close(ready[0]);
    close(ready[1]);
}

// --- The start request (lumivex --start) ---------------------------------------------------------

// Only the exact request is one; it is answered once, with what the program did; anything near it
// is dropped unanswered.
TEST(HandOverStart, OnlyTheExactRequestIsTakenAndAnswered) {
    const std::string request("\x01start", 6);
    struct Case {
        const char* name;
        std::string bytes;
        bool isRequest;
    } cases[] = {
        {"the request", request, true},
        {"the request's word alone is a token", "start", false},
        {"cut short", request.substr(0, 5), false},
        {"with a line break", request + "\n", false},
        {"with more after it", request + "start", false},
        {"twice in one message", request + request, false},
    };
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    for (const Case& c : cases) {
        for (const bool taken : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (taken ? ", taken" : ", not taken"));
            RawPeer peer(path);
            ASSERT_TRUE(peer.Connected());
            ASSERT_TRUE(peer.Write(c.bytes));
            peer.EndMessage();
            ASSERT_TRUE(WaitReadable(server->Fd()));
            std::optional<HandOver> got = server->Receive();
            const bool isRequest = got && got->kind == HandOver::Kind::Start;
            EXPECT_EQ(isRequest, c.isRequest);
            if (got) AnswerStart(*got, taken);
            if (got && isRequest) AnswerStart(*got, !taken);  // answered once: a second answer goes nowhere
            EXPECT_EQ(peer.Answer(), c.isRequest ? std::string(taken ? "1" : "0") : std::string());
        }
    }
}

// The sender's side: the answer decides; a listener that is busy elsewhere, that closes without an
// answer, or that is not there gives false, never a wait without end.
TEST(HandOverStart, TheSenderReportsTheAnswer) {
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    EXPECT_FALSE(SendStartRequest(path)) << "nobody listens";
    std::unique_ptr<HandOverServer> server = ListenOrFail(path);
    ASSERT_NE(server, nullptr);
    enum class Reply { Taken, NotTaken, Dropped };
    for (const Reply reply : {Reply::Taken, Reply::NotTaken, Reply::Dropped}) {
        SCOPED_TRACE(static_cast<int>(reply));
        std::thread listener([&] {
            if (!WaitReadable(server->Fd())) return;
            std::optional<HandOver> got = server->Receive();
            ASSERT_TRUE(got && got->kind == HandOver::Kind::Start);
            if (reply != Reply::Dropped) AnswerStart(*got, reply == Reply::Taken);
        });
        EXPECT_EQ(SendStartRequest(path), reply == Reply::Taken);
        listener.join();
    }
    // A token is still a token afterwards.
    ASSERT_TRUE(SendActivationToken(path, "after"));
    EXPECT_EQ(TokenOf(server->Receive()), "after");
}

// --- In Qt's loop ----------------------------------------------------------------------------------

TEST(HandOverListenerInLoop, CallsBackForEachHandOverAndSkipsRefusedOnes) {
    int argc = 1;
    char name[] = "lumivex_handover_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TempDir dir;
    const std::string path = dir.Dir() + "instance.sock";
    std::vector<std::string> heard;
    int starts = 0;
    const auto maybeDone = [&] {
        if (heard.size() + starts == 5) app.quit();
    };
    std::string error;
    std::unique_ptr<qt::HandOverListener> listener = qt::HandOverListener::Create(
        path,
        [&](const std::string& token) {
            heard.push_back(token);
            maybeDone();
        },
        [&] {
            ++starts;
            maybeDone();
            return starts == 1;  // the first start is taken, the next finds the program busy
        },
        error);
    ASSERT_NE(listener, nullptr) << error;

    // Sent while the loop is not running: they wait in the socket's queue.
    ASSERT_TRUE(SendActivationToken(path, "first"));
    {
        RawPeer bad(path);
        bad.Write("bad\x7f");
    }
    {
        RawPeer bad(path);
        bad.Write(std::string("\x01start!", 7));
    }
    ASSERT_TRUE(SendActivationToken(path, ""));
    std::promise<bool> firstStart, secondStart;
    std::thread later([&] {
        firstStart.set_value(SendStartRequest(path));
        secondStart.set_value(SendStartRequest(path));
        SendActivationToken(path, "third");
    });
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    app.exec();
    later.join();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "", "third"}));
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(firstStart.get_future().get());
    EXPECT_FALSE(secondStart.get_future().get());

    listener.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

}  // namespace
}  // namespace lumivex::posix
