// Figures of the Linux program on headless sway (Wayland desktop), printed, never judged here.
//   lumivex_wayland_bench LUMIVEX WL_INPUT WL_MOVER
//       HEADLESS-1 at 3840x2160 and HEADLESS-2 800x600 at scale 2: start command to frozen
//       picture (overlay drawn) on screen; one pointer move to the overlay's new frame, beside the
//       same for a minimal client that moves a small surface (the floor of the method and the
//       compositor); memory while tracking, and whether any OpenGL library is mapped. Times end at
//       the compositor's time of the frame that first shows the change (screen copy's ready).
// The screen is watched through screen copy of a small region where the overlay must appear, so a
// look costs little next to what is measured.
#include "SwayHarness.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "core/Layout.h"
#include "Figures.h"

using namespace lumivex::e2e;
using namespace lumivex::e2e::wayland;

using namespace lumivex::bench;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One small region of an output through screen copy, again and again.
class RegionWatch {
public:
    explicit RegionWatch(const std::string& socket) {
        display_ = wl_display_connect(socket.c_str());
        if (!display_) return;
        wl_registry* reg = wl_display_get_registry(display_);
        static const wl_registry_listener listener = {
            .global = [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
                auto* self = static_cast<RegionWatch*>(data);
                if (!std::strcmp(iface, wl_shm_interface.name))
                    self->shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
                else if (!std::strcmp(iface, wl_output_interface.name))
                    self->outputs_.push_back(static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, 1)));
                else if (!std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name))
                    self->copy_ = static_cast<zwlr_screencopy_manager_v1*>(
                        wl_registry_bind(r, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
            },
            .global_remove = [](void*, wl_registry*, uint32_t) {},
        };
        wl_registry_add_listener(reg, &listener, this);
        wl_display_roundtrip(display_);
    }
    ~RegionWatch() {
        if (display_) wl_display_disconnect(display_);
    }
    bool Ready() const { return display_ && shm_ && copy_ && !outputs_.empty(); }

    // The pixel at (x, y) logical of output i (the top-left of a 4x4 region), 0xRRGGBB; -1 on failure.
    long Pixel(size_t i, int x, int y) {
        frame_ = zwlr_screencopy_manager_v1_capture_output_region(copy_, 0, outputs_.at(i), x, y, 4, 4);
        static const zwlr_screencopy_frame_v1_listener listener = {
            .buffer = [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
                auto* self = static_cast<RegionWatch*>(data);
                self->format_ = format;
                self->w_ = static_cast<int>(w);
                self->h_ = static_cast<int>(h);
                self->stride_ = static_cast<int>(stride);
                self->offered_ = true;
            },
            .flags = [](void*, zwlr_screencopy_frame_v1*, uint32_t) {},
            .ready = [](void* data, zwlr_screencopy_frame_v1*, uint32_t hi, uint32_t lo, uint32_t ns) {
                auto* self = static_cast<RegionWatch*>(data);
                self->done_ = 1;
                // When the copied frame was shown (CLOCK_MONOTONIC, as the steady clock here).
                const auto sec = (static_cast<uint64_t>(hi) << 32) | lo;
                self->shown_ = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                    std::chrono::seconds(sec) + std::chrono::nanoseconds(ns)));
            },
            .failed = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<RegionWatch*>(data)->done_ = -1; },
            .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
            .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
            .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<RegionWatch*>(data)->bufferDone_ = true; },
        };
        offered_ = bufferDone_ = false;
        done_ = 0;
        zwlr_screencopy_frame_v1_add_listener(frame_, &listener, this);
        while (!(offered_ && (bufferDone_ || zwlr_screencopy_frame_v1_get_version(frame_) < 3)))
            if (wl_display_dispatch(display_) < 0) return -1;
        const size_t size = static_cast<size_t>(stride_) * h_;
        const int fd = memfd_create("lumivex-bench", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return -1;
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(size));
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, w_, h_, stride_, format_);
        wl_shm_pool_destroy(pool);
        close(fd);
        zwlr_screencopy_frame_v1_copy(frame_, buffer);
        while (done_ == 0)
            if (wl_display_dispatch(display_) < 0) break;
        long pixel = -1;
        if (done_ > 0) pixel = static_cast<long>(*static_cast<uint32_t*>(data) & 0xFFFFFF);
        zwlr_screencopy_frame_v1_destroy(frame_);
        wl_buffer_destroy(buffer);
        munmap(data, size);
        return pixel;
    }

    struct Seen {
        Clock::time_point shown;  // the compositor's time of the first frame that had it
        Clock::time_point seen;   // when this watch had read it (up to a frame or two later)
    };
    // Waits until the pixel shows `rgb`; nullopt after the timeout.
    std::optional<Seen> WaitFor(size_t i, int x, int y, uint32_t rgb, double timeoutMs = 10000) {
        const auto start = Clock::now();
        while (Ms(Clock::now() - start) < timeoutMs) {
            if (Pixel(i, x, y) == static_cast<long>(rgb)) return Seen{shown_, Clock::now()};
        }
        return std::nullopt;
    }

private:
    wl_display* display_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* copy_ = nullptr;
    std::vector<wl_output*> outputs_;
    zwlr_screencopy_frame_v1* frame_ = nullptr;
    uint32_t format_ = 0;
    int w_ = 0, h_ = 0, stride_ = 0;
    bool offered_ = false, bufferDone_ = false;
    int done_ = 0;
    Clock::time_point shown_;
};

struct VirtualInput {
    std::unique_ptr<UserProcess> process;
    size_t commands = 0;
    bool Send(const std::string& line) {
        return process->WriteLine(line) && process->WaitForLine("ok", commands++).has_value();
    }
};

std::string Value(const std::vector<std::string>& env, const std::string& key) {
    for (const auto& e : env)
        if (e.rfind(key + "=", 0) == 0) return e.substr(key.size() + 1);
    return {};
}

}  // namespace

// Mesa and the EGL integration mapped into a process (glvnd's dispatch stubs, which libQt6Gui
// links, are not counted: they hold no driver).
std::string GlMapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        for (const char* lib : {"libEGL_mesa", "libLLVM", "libgbm", "/dri/", "libglapi", "wayland-egl"})
            if (path.find(lib) != std::string::npos && found.find(path) == std::string::npos) found += " " + path;
    }
    return found.empty() ? "none" : found;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: %s PATH-TO-LUMIVEX PATH-TO-LUMIVEX_WL_INPUT PATH-TO-LUMIVEX_WL_MOVER\n", argv[0]);
        return 1;
    }
    // The clients run as the test user from its home: absolute paths.
    const std::string programPath = std::filesystem::absolute(argv[1]).string();
    const std::string inputPath = std::filesystem::absolute(argv[2]).string();
    const std::string moverPath = std::filesystem::absolute(argv[3]).string();
    Sway sway;
    // The big output: 3840x2160 at the origin, the scaled one to its right.
    if (!sway.Msg("output HEADLESS-1 mode 3840x2160 position 0 0") || !sway.Msg("output HEADLESS-2 position 3840 0")) {
        std::printf("sway did not take the 3840x2160 output\n");
        return 1;
    }
    WaitUntil([&] {
        const auto outs = sway.Outputs();
        return outs.size() == 2 && outs[0].pixelWidth == 3840 && outs[1].layout.x == 3840;
    });
    const Geometry bounds = sway.LayoutBounds();  // 4240 x 2160 logical

    VirtualInput input{sway.Start({inputPath}, "input")};
    if (!input.process->WaitForLine("ready")) {
        std::printf("no virtual input\n%s", input.process->Output().c_str());
        return 1;
    }
    auto move = [&](int x, int y) {
        return input.Send("move " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) + " " +
                          std::to_string(2 * bounds.width) + " " + std::to_string(2 * bounds.height));
    };
    RegionWatch watch(sway.Dir().string() + "/run/" + Value(sway.ClientEnv(), "WAYLAND_DISPLAY"));
    if (!watch.Ready()) {
        std::printf("no screen copy to watch with\n");
        return 1;
    }

    const uint32_t panel = lumivex::layout::PposColour;
    // The same forty moves, the same watch: first the minimal client, then the program. Each is
    // timed to the compositor's time of the first frame that shows it (what the watch reads comes
    // up to a frame or two later, the same for both).
    struct Times {
        std::vector<double> shown, seen;
        void Add(Clock::time_point from, const RegionWatch::Seen& at) {
            shown.push_back(Ms(at.shown - from));
            seen.push_back(Ms(at.seen - from));
        }
    };
    auto moveSeries = [&](Times& out) {
        for (int i = 0; i < 40; ++i) {
            const int x = 200 + 75 * i, y = 300 + 60 * (i % 5);
            const auto m0 = Clock::now();
            move(x, y);
            if (const auto at = watch.WaitFor(0, x + 10, y + 10, panel, 5000)) out.Add(m0, *at);
        }
    };
    Times floor;
    {
        auto mover = sway.Start({moverPath}, "mover");
        if (mover->WaitForLine("ready")) {
            move(100, 100);
            watch.WaitFor(0, 110, 110, panel, 5000);
            moveSeries(floor);
        } else {
            std::printf("the minimal client did not start\n%s", mover->Output().c_str());
        }
    }

    std::vector<std::string> env = sway.ClientEnv();
    env.push_back("XDG_CONFIG_HOME=" + (sway.Dir() / "run").string());
    env.push_back("XCURSOR_PATH=" + (sway.Dir() / "icons").string());
    env.push_back("XCURSOR_THEME=lumivex-blank");
    UserProcess program({programPath}, env, sway.Dir() / "lumivex.log");
    std::string tree;
    if (!WaitUntil([&] { tree = sway.Tree(); return tree.find("\"app_id\": \"lumivex\"") != std::string::npos; })) {
        std::printf("the main window never appeared\n%s", program.Output().c_str());
        return 1;
    }
    // The start button, from the main window's rect (no border in the harness).
    const size_t app = tree.find("\"app_id\": \"lumivex\"");
    Geometry main;
    std::sscanf(tree.c_str() + tree.rfind("\"rect\": {", app), "\"rect\": { \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d",
                &main.x, &main.y, &main.width, &main.height);
    const int bx = main.x + lumivex::layout::BTNstart.Left + lumivex::layout::BTNstart.Width / 2;
    const int by = main.y + lumivex::layout::BTNstart.Top + lumivex::layout::BTNstart.Height / 2;
    Times starts, moves;
    std::string gl;
    const long idle = StatusKb(program.Pid(), "VmRSS:");
    long hwm = 0, rss = 0;
    for (int run = 0; run < 5; ++run) {
        if (!WaitUntil([&] { return sway.Tree().find("\"app_id\": \"lumivex\"") != std::string::npos; })) break;
        move(bx, by);
        input.Send("down 272");
        const auto t0 = Clock::now();
        input.Send("up 272");
        // The overlay's top-left pixel at the pointer + 10 (scale 1 output).
        const auto seen = watch.WaitFor(0, bx + 10, by + 10, panel);
        if (!seen) {
            std::printf("tracking never showed the overlay\n%s", program.Output().c_str());
            break;
        }
        starts.Add(t0, *seen);
        if (run == 0) {
            moveSeries(moves);
            hwm = StatusKb(program.Pid(), "VmHWM:");
            rss = StatusKb(program.Pid(), "VmRSS:");
            gl = GlMapped(program.Pid());
        }
        input.Send("key 1");
    }
    const double pictures = (3840.0 * 2160 + 800.0 * 600) * 4 / 1e6;
    // The first start makes the pictures' buffers; later ones reuse those the compositor gave back.
    std::printf("start command to frozen picture with the overlay on screen (3840x2160 + 800x600 at scale 2), to the "
                "frame that shows it: %s; first start %.1f ms; as the watch read it: %s (target: 200 ms delay + < 30 ms; "
                "the X11 figure above)\n",
                Spread(starts.shown).c_str(), starts.shown.empty() ? 0.0 : starts.shown.front(), Spread(starts.seen).c_str());
    std::printf("one pointer move to the frame that shows the overlay's new place (3840x2160): %s; a minimal client "
                "moving a small surface, same moves and watch: %s (target: within 2 ms of it); as the watch read them: "
                "%s vs %s\n",
                Spread(moves.shown).c_str(), Spread(floor.shown).c_str(), Spread(moves.seen).c_str(),
                Spread(floor.seen).c_str());
    // Each frame comes on the compositor's clock, so a move that misses one is a frame later: the
    // times, sorted, show how many did.
    for (const auto& [name, v] : {std::pair{"program", moves.shown}, std::pair{"minimal client", floor.shown}}) {
        std::vector<double> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  moves of the %s, sorted (ms):", name);
        for (double d : sorted) std::printf(" %.0f", d);
        std::printf("\n");
    }
    std::printf("memory while tracking: peak RSS %.1f MB, RSS %.1f MB, before the first start %.1f MB (target: the outputs' "
                "pictures %.1f MB + < 40 MB = %.1f MB; the pictures are written by the compositor and only read here where "
                "a layer shows them)\n",
                static_cast<double>(hwm) / 1e3, static_cast<double>(rss) / 1e3, static_cast<double>(idle) / 1e3, pictures,
                pictures + 40);
    std::printf("Mesa or EGL integration mapped while tracking: %s\n", gl.c_str());
    return 0;
}
