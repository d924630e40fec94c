// The coordinate rule of the Wayland cover, and a compositor that offers no screen copy: a small
// stand-in server (wl_compositor, wl_shm and one wl_output, nothing of wlroots) in this process.
#include "wayland/WaylandScreens.h"

#include <gtest/gtest.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace lumivex::wayland {

void PrintTo(const Pixel& p, std::ostream* os) { *os << p.x << "," << p.y; }

namespace {

TEST(PixelAtTest, LayoutUnitsTimesScaleWithinTheOutput) {
    const Output plain{"A", 0, 0, 640, 480, 640, 480};
    const Output doubled{"B", 640, 0, 400, 300, 800, 600};
    const Output fractional{"C", 0, 0, 1280, 720, 1920, 1080};  // scale 1.5
    // 1280 pixels at 1.5 are 853 units (KWin): the stated scale, not their ratio (1.50059).
    Output stated{"D", 0, 0, 853, 533, 1280, 800};
    stated.statedScale = 1.5;
    struct Case {
        const Output* output;
        double u, v;
        Pixel expected;
    } cases[] = {
        {&plain, 0, 0, {0, 0}},
        {&plain, 10.5, 20.9, {10, 20}},
        {&plain, 640, 480, {639, 479}},          // the far edge is the last pixel
        {&plain, -0.5, -3, {0, 0}},              // never before the first
        {&doubled, 0.5, 0.5, {1, 1}},
        {&doubled, 100.25, 50.75, {200, 101}},
        {&doubled, 400, 300, {799, 599}},
        {&fractional, 100, 100, {150, 150}},
        {&fractional, 1, 1.4, {1, 2}},
        {&stated, 600.6, 100.6, {900, 150}},  // the ratio would give 901
        {&stated, 853.3, 533.3, {1279, 799}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output->name + " " + std::to_string(c.u) + "," + std::to_string(c.v));
        EXPECT_EQ(PixelAt(*c.output, c.u, c.v), c.expected);
    }
}

// A bare compositor on its own thread: enough for a client to connect and learn one output.
class StandInCompositor {
public:
    StandInCompositor() {
        char tmpl[] = "/tmp/lumivex-standin-XXXXXX";
        dir_ = mkdtemp(tmpl);
        display_ = wl_display_create();
        wl_display_init_shm(display_);
        wl_global_create(display_, &wl_compositor_interface, 4, nullptr,
                         [](wl_client* c, void*, uint32_t version, uint32_t id) {
                             // Requests on it would find no handler; the tests never send any.
                             wl_resource_create(c, &wl_compositor_interface, static_cast<int>(version), id);
                         });
        AddOutput(1024);
        socket_ = (std::filesystem::path(dir_) / "wayland-standin").string();
        wl_display_add_socket_fd(display_, Listen());
        thread_ = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(display_);
            while (!stop_) {
                wl_event_loop_dispatch(loop, 20);
                std::vector<std::function<void()>> jobs;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    jobs.swap(jobs_);
                }
                for (auto& job : jobs) job();
                wl_display_flush_clients(display_);
            }
        });
    }
    // An output global of the given pixel width (768 high, scale 1, at 0,0), made or taken away
    // on the compositor's thread once it is running.
    void Later(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wl_global* AddOutput(int width) {
        auto* w = new int(width);  // lives as long as the compositor; a few bytes per test
        return wl_global_create(display_, &wl_output_interface, 3, w,
                                [](wl_client* c, void* data, uint32_t version, uint32_t id) {
                                    wl_resource* r = wl_resource_create(c, &wl_output_interface, static_cast<int>(version), id);
                                    static const struct wl_output_interface kOutput = {
                                        .release = [](wl_client*, wl_resource* res) { wl_resource_destroy(res); },
                                    };
                                    wl_resource_set_implementation(r, &kOutput, nullptr, nullptr);
                                    wl_output_send_geometry(r, 0, 0, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test", "test",
                                                            WL_OUTPUT_TRANSFORM_NORMAL);
                                    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, *static_cast<int*>(data), 768, 60000);
                                    wl_output_send_scale(r, 1);
                                    wl_output_send_done(r);
                                });
    }
    void RemoveGlobal(wl_global* g) { wl_global_remove(g); }
    ~StandInCompositor() {
        stop_ = true;
        thread_.join();
        wl_display_destroy_clients(display_);
        wl_display_destroy(display_);
        std::filesystem::remove_all(dir_);
    }
    const char* Socket() const { return socket_.c_str(); }

private:
    int Listen();
    std::string dir_, socket_;
    wl_display* display_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::function<void()>> jobs_;
};

}  // namespace
}  // namespace lumivex::wayland

#include <sys/socket.h>
#include <sys/un.h>

namespace lumivex::wayland {
namespace {

int StandInCompositor::Listen() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)
        ADD_FAILURE() << "cannot listen on " << socket_;
    return fd;
}

// Without screen copy (and layer shell) the capture says why and the cover refuses; nothing
// crashes and the session stays usable.
TEST(NoScreenCopyTest, CaptureAndCoverFailClearly) {
    StandInCompositor compositor;
    lumivex::CaptureProblem problem{};
    auto session = WaylandScreens::Connect(compositor.Socket(), problem);
    ASSERT_TRUE(session) << static_cast<int>(problem);
    ASSERT_EQ(session->Outputs().size(), 1u);
    EXPECT_EQ(session->Outputs()[0].pixelWidth, 1024);
    EXPECT_EQ(session->Outputs()[0].width, 1024);
    EXPECT_FALSE(session->HasScreenCopy());

    const Captured r = session->Capture();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problem, lumivex::CaptureProblem::NoScreenCopy);
    EXPECT_FALSE(session->ShowCover([](const CoverEvent&) {}, problem));
    EXPECT_EQ(problem, lumivex::CaptureProblem::NoLayerShell);
    EXPECT_FALSE(session->Covered());
    EXPECT_TRUE(session->Dispatch(0));  // the connection is still good
}

// Outputs that come and go while the session runs are followed: a new one joins the outputs once
// described, one whose global goes leaves them, and the others keep their identity.
TEST(NoScreenCopyTest, OutputsFollowTheCompositorsGlobals) {
    StandInCompositor compositor;
    lumivex::CaptureProblem problem{};
    auto session = WaylandScreens::Connect(compositor.Socket(), problem);
    ASSERT_TRUE(session) << static_cast<int>(problem);
    ASSERT_EQ(session->Outputs().size(), 1u);
    const uint32_t first = session->Outputs()[0].id;
    EXPECT_NE(first, 0u);
    std::atomic<wl_global*> second{nullptr};
    compositor.Later([&] { second = compositor.AddOutput(800); });
    auto waitFor = [&](auto pred) {
        for (int i = 0; i < 200 && !pred(); ++i) session->Dispatch(10);
        return pred();
    };
    ASSERT_TRUE(waitFor([&] { return session->Outputs().size() == 2; }));
    EXPECT_EQ(session->Outputs()[0].id, first);
    EXPECT_EQ(session->Outputs()[1].pixelWidth, 800);
    EXPECT_NE(session->Outputs()[1].id, first);

    compositor.Later([&] { compositor.RemoveGlobal(second); });
    ASSERT_TRUE(waitFor([&] { return session->Outputs().size() == 1; }));
    EXPECT_EQ(session->Outputs()[0].id, first);
    EXPECT_EQ(session->Outputs()[0].pixelWidth, 1024);
    EXPECT_TRUE(session->Dispatch(0));
}

TEST(NoScreenCopyTest, NoCompositorIsAnErrorNotACrash) {
    lumivex::CaptureProblem problem = lumivex::CaptureProblem::Failed;
    EXPECT_FALSE(WaylandScreens::Connect("/nonexistent/lumivex-wayland", problem));
    EXPECT_EQ(problem, lumivex::CaptureProblem::CompositorGone);
}

}  // namespace
}  // namespace lumivex::wayland
