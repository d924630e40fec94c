// lumivex --start: the running copy takes the start as from its button, or the program starts
// tracking at once; the hand-over socket ignores what is not the request; --help and unknown
// options.
#include "ProgramFixture.h"  // gtest before Xlib's macros (None)

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/Texts.h"

namespace lumivex::e2e {
namespace {

namespace fs = std::filesystem;

class StartOptionTest : public ProgramTest {
protected:
    std::string LogText(const Process& p) const {
        std::ifstream in(p.Log());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The running copy's hand-over socket (the runtime folder the fixture gives the program).
    fs::path SocketPath() const {
        return home_->Path() / "runtime" / (std::string(text::InstanceMutexName) + ".sock");
    }
    // Connects as the same user would and writes bytes; true when they went out.
    bool WriteToSocket(const std::string& bytes, bool closeWrite) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
        const bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
        if (closeWrite) shutdown(fd, SHUT_WR);
        close(fd);
        return sent;
    }
    // Tracking as a click starts it: covers up, the overlay follows the pointer; Esc ends it and
    // the main window is back.
    void TrackThenEsc() {
        WaitTracking();
        if (HasFatalFailure()) return;
        const Geometry g = MoveAndWaitOverlay(700, 500, [](const Geometry& o) { return o.x == 710 && o.y == 510; });
        EXPECT_EQ(std::make_pair(g.x, g.y), std::make_pair(710, 510)) << "the overlay does not follow";
        EscAndWaitIdle();
    }
};

// With a copy running and idle, --start starts it and ends with 0, showing nothing of its own; a
// copy that is tracking refuses a second one (exit 255) and tracking goes on. Afterwards a plain
// second start is as ever: 255.
TEST_F(StartOptionTest, RunningCopyTakesTheStartOnceAndTheCommandEndsWithZero) {
    StartServer(XServer::TwoMonitors());
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    const ::Window main = Main();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto start = Launch("start", {}, {"--start"});
        EXPECT_EQ(start->WaitExit(), 0) << "log " << start->Log();
        WaitTracking();
        if (HasFatalFailure()) return;
        if (run == 0) Shot("tracking-after-start-option");
        EXPECT_EQ(RootGeometry(Dpy(), Snapshot()), (Geometry{0, 0, X().Width(), X().Height()}));
        // Busy: a second --start while tracking is not taken.
        auto again = Launch("start-again", {}, {"--start"});
        EXPECT_EQ(again->WaitExit(), 255) << "log " << again->Log();
        EXPECT_TRUE(TrackingVisible());
        TrackThenEsc();
        if (HasFatalFailure()) return;
        EXPECT_EQ(Main(), main);
        EXPECT_EQ(FindWindows(Dpy(), text::MainClassName, nullptr).size(), 1u) << "the command showed a window";
    }
    auto plain = Launch("plain-second");
    EXPECT_EQ(plain->WaitExit(), 255) << "log " << plain->Log();
    EXPECT_FALSE(TrackingVisible()) << "a plain second start started tracking";
    EXPECT_TRUE(app_->Running());
}

// With none running, --start runs the program and tracks at once; Esc brings the main window.
TEST_F(StartOptionTest, NoCopyRunningStartsTrackingAtOnce) {
    StartServer();
    app_ = Launch("lumivex", {}, {"--start"});
    TrackThenEsc();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(MainViewable());
    EXPECT_EQ(CloseMainAndWait(), 0);
}

// Whatever else reaches the socket (a stray byte, a request with more after it, a message never
// finished) is dropped: the program goes on, starts nothing, and still takes the next --start.
TEST_F(StartOptionTest, MalformedMessagesOnTheChannelAreIgnored) {
    LaunchAndWaitMain();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists(SocketPath())) << "the running copy does not listen at " << SocketPath();
    EXPECT_TRUE(WriteToSocket(std::string("\x01start-and-more", 15), true));
    EXPECT_TRUE(WriteToSocket(std::string("\x01sta", 4), true));
    EXPECT_TRUE(WriteToSocket("\xff\xfe garbage", true));
    EXPECT_TRUE(WriteToSocket("start", true));  // a token's worth of text: no request either
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(TrackingVisible()) << "a malformed message started tracking";
    EXPECT_TRUE(MainViewable());
    EXPECT_TRUE(app_->Running());
    // The request itself, from a sender that closes at once without reading the answer.
    EXPECT_TRUE(WriteToSocket(std::string("\x01start", 6), false));
    WaitTracking();
    if (HasFatalFailure()) return;
    EscAndWaitIdle();
    if (HasFatalFailure()) return;
    auto start = Launch("start", {}, {"--start"});
    EXPECT_EQ(start->WaitExit(), 0) << "log " << start->Log();
    TrackThenEsc();
}

// --help prints the usage and ends with 0 without a display; an unknown option is named on the
// error stream and changes nothing else.
TEST_F(StartOptionTest, HelpAndUnknownOptions) {
    auto help = Launch("help", {{"DISPLAY", ""}}, {"--help"});
    EXPECT_EQ(help->WaitExit(), 0);
    EXPECT_EQ(LogText(*help), text::Usage);

    StartServer();
    app_ = Launch("lumivex", {}, {"--bogus"});
    ASSERT_TRUE(WaitUntil([&] { return MainViewable(); })) << "log " << app_->Log();
    EXPECT_NE(LogText(*app_).find("--bogus"), std::string::npos) << LogText(*app_);
    EXPECT_FALSE(TrackingVisible());
    EXPECT_EQ(CloseMainAndWait(), 0);
}

}  // namespace
}  // namespace lumivex::e2e
