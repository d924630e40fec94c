// Figures of the Linux program on the portal path under KWin 5.27 (Plasma), on a real headless
// session started as the KDE suite starts it (two outputs of 1280x800 at scale 1, the real desktop
// portal, the suite's patterned windows), printed, never judged here:
//   - start to frozen picture: from the click's release on the start button (sent through KWin's
//     fake input) to the first frame KWin renders after both covers have their picture. The covers
//     are the program's layer surfaces, which KWin's window list does not hold, and their picture
//     equals the screen beneath (the main window is hidden first), so a screenshot cannot tell
//     them apart, and polling one costs KWin a whole render each time. What KWin does tell a
//     client is the frame callback: it answers a surface's `frame` request (`wl_callback.done`)
//     once it has rendered a frame after that commit. The program attaches both covers' pictures
//     in one flush, then the cover under the pointer asks for a frame with its first layers
//     (the overlay); KWin's answer to that is the figure: a frame after both pictures, at most one
//     refresh after the first that held them (the other output renders on its own clock, within
//     a refresh too). Read from the program's protocol log (WAYLAND_DEBUG=client: libwayland
//     stamps each request as it is sent and each event as it is dispatched, on the real-time
//     clock, in microseconds modulo 2^32), with the moment the pictures were attached beside it;
//   - the portal's own time beside it: a bare Screenshot call in the same session before each
//     start, from the call to its Response; and, exactly, the program's own request as the bus
//     carries it (a monitor of the session bus: the Screenshot call and the Response signal to
//     the program, stamped by dbus-monitor on the real-time clock), so the part after the
//     portal, from its answer to the frame, is measured run by run;
//   - the floor: a minimal client covering every output with a layer surface showing a picture it
//     made beforehand, from the command to KWin's answer to each output's first frame (what
//     making, configuring and rendering the covers costs whoever shows them);
//   - memory while tracking (RSS, and the peak).
//   lumivex_kde_bench LUMIVEX PORTAL_SHOT LAYER_PICTURE
#include "KdeSession.h"

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "Figures.h"
#include "core/Layout.h"
#include "core/Texts.h"

using namespace lumivex::e2e;
using namespace lumivex::e2e::kde;
using namespace lumivex::bench;

namespace {

constexpr unsigned kButtonLeft = 272, kKeyEsc = 1;

// The real-time clock as libwayland stamps its log: microseconds, modulo 2^32.
uint32_t WaylandStamp() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u);
}

// The stamp of a protocol log line "[1234567.890] ..." in microseconds (modulo 2^32).
std::optional<uint32_t> StampOf(const std::string& line) {
    unsigned ms = 0, us = 0;
    if (std::sscanf(line.c_str(), "[%u.%u]", &ms, &us) != 2) return std::nullopt;
    return static_cast<uint32_t>(static_cast<uint64_t>(ms) * 1000u + us);
}

// What a protocol log (from a start on) says of the covers (layer surfaces named "lumivex"): when
// each had its picture attached, and the first frame KWin answered for any of them. The program's
// Qt connection logs to the same stream with its own object ids: a callback id made anew before its
// answer is ambiguous and not taken.
struct CoverTimes {
    std::vector<uint32_t> attached;
    std::optional<uint32_t> frame;
};
CoverTimes CoversOf(const std::string& log) {
    static const std::regex layer(R"(get_layer_surface\(new id zwlr_layer_surface_v1@\d+, wl_surface@(\d+), wl_output@\d+, \d+, "lumivex"\))");
    static const std::regex attach(R"(-> wl_surface@(\d+)\.attach\(wl_buffer@\d+)");
    static const std::regex frame(R"(-> wl_surface@(\d+)\.frame\(new id wl_callback@(\d+)\))");
    static const std::regex made(R"(new id wl_callback@(\d+))");
    static const std::regex done(R"(^\[[0-9. ]+\] wl_callback@(\d+)\.done\()");
    std::map<std::string, bool> covers;  // surface id -> picture attached
    std::map<std::string, bool> pending;  // callback ids of covers' frames
    CoverTimes out;
    std::istringstream in(log);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, layer)) {
            covers[m[1]] = false;
        } else if (std::regex_search(line, m, attach)) {
            const auto c = covers.find(m[1]);
            if (c != covers.end() && !c->second) {
                c->second = true;
                if (const auto t = StampOf(line)) out.attached.push_back(*t);
            }
        } else if (std::regex_search(line, m, frame)) {
            if (covers.count(m[1])) pending[m[2]] = true;
            else pending.erase(m[2]);
        } else if (std::regex_search(line, m, made)) {
            pending.erase(m[1]);
        } else if (std::regex_search(line, m, done)) {
            if (pending.count(m[1]) && !out.frame) out.frame = StampOf(line);
            pending.erase(m[1]);
        }
    }
    return out;
}

// From a dbus-monitor log (from a start on): when the program's Screenshot request was answered
// (the Response signal to a request whose token the program made: "lumivex" SERIAL "_" NUMBER),
// and when it was asked; stamps as WaylandStamp's.
struct PortalTimes {
    std::optional<uint32_t> asked, answered;
};
PortalTimes PortalOf(const std::string& log) {
    static const std::regex call(R"(^method call time=(\d+)\.(\d+) .*interface=org\.freedesktop\.portal\.Screenshot; member=Screenshot)");
    static const std::regex response(R"(^signal time=(\d+)\.(\d+) .*path=/org/freedesktop/portal/desktop/request/[^/]+/lumivex\d+_\d+; interface=org\.freedesktop\.portal\.Request; member=Response)");
    auto stamp = [](const std::smatch& m) {
        return static_cast<uint32_t>(std::stoull(m[1]) * 1000000u + std::stoull(m[2]));
    };
    PortalTimes out;
    std::istringstream in(log);
    std::smatch m;
    std::optional<uint32_t> lastCall;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, call)) lastCall = stamp(m);
        else if (!out.answered && std::regex_search(line, m, response)) {
            out.answered = stamp(m);
            out.asked = lastCall;
        }
    }
    return out;
}

std::string ReadFrom(const fs::path& file, std::uintmax_t offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: %s LUMIVEX PORTAL_SHOT LAYER_PICTURE\n", argv[0]);
        return 1;
    }
    const std::string program = fs::canonical(argv[1]).string(), shotPath = fs::canonical(argv[2]).string();
    const std::string floorPath = fs::canonical(argv[3]).string();
    std::unique_ptr<KdeSession> session;
    try {
        session = std::make_unique<KdeSession>();
    } catch (const std::exception& e) {
        std::printf("no KDE session: %s\n", e.what());
        return 1;
    }
    if (const std::string why = session->StartDesk(); !why.empty()) {
        std::printf("cannot set the session up: %s\n", why.c_str());
        return 1;
    }
    const fs::path pictures = session->Home() / "Pictures";
    auto clearPictures = [&] {
        std::error_code ignored;
        for (const auto& f : fs::directory_iterator(pictures, ignored)) fs::remove(f.path(), ignored);
    };
    constexpr int kRuns = 9;

    // The portal alone, a call before each start (below): both meet the same machine.
    std::vector<double> portal;
    auto portalAlone = [&] {
        const auto out = RunAsUser({shotPath, "30"}, session->Env());
        const size_t at = out ? out->find("answered after ") : std::string::npos;
        if (at != std::string::npos) portal.push_back(std::stod(out->substr(at + 15)));
        clearPictures();
    };

    // The floor.
    std::vector<double> floor;
    {
        UserProcess client({floorPath}, session->Env(), session->Dir() / "floor.log");
        if (client.WaitForLine("ready", 0, 30s)) {
            for (int i = 0; i < 5; ++i) {
                client.WriteLine("show");
                if (const auto shown = client.WaitForLine("shown ", static_cast<size_t>(i), 30s))
                    floor.push_back(std::stod(shown->substr(6)));
                client.WriteLine("hide");
                client.WaitForLine("hidden", static_cast<size_t>(i), 30s);
            }
        } else {
            std::fprintf(stderr, "no floor client: %s\n", client.Output().c_str());
        }
    }

    // The portal's requests and answers as the bus carries them.
    const fs::path busLog = session->Dir() / "bus.log";
    UserProcess monitor({"dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.portal.Screenshot'",
                         "type='signal',interface='org.freedesktop.portal.Request',member='Response'"},
                        session->Env(), busLog);
    if (!monitor.WaitForLine("signal", 0, 10s)) std::fprintf(stderr, "no bus monitor: %s\n", monitor.Output().c_str());

    // The program, its protocol log in its own log.
    std::vector<std::string> env = session->Env();
    env.push_back("WAYLAND_DEBUG=client");
    const fs::path log = session->Dir() / "lumivex.log";
    UserProcess lumivex({program}, env, log);
    auto mainWindow = [&]() -> std::optional<kde::Window> {
        for (const kde::Window& w : session->Windows())
            if (w.title == lumivex::text::MainCaption && !w.fullscreen) return w;
        return std::nullopt;
    };
    std::vector<double> starts, attached, ownPortal, afterPortal, answerToAttached;
    long rss = -1, hwm = -1, idle = -1;
    for (int run = 0; run < kRuns; ++run) {
        std::optional<kde::Window> main;
        if (!WaitUntil([&] { return (main = mainWindow()).has_value(); }, 30s)) {
            std::printf("the main window did not come\n");
            break;
        }
        if (idle < 0) idle = StatusKb(ProgramPid(program), "VmRSS:");
        portalAlone();
        const double k = double(main->client.width) / lumivex::layout::MainClientWidth;
        const int x = main->client.x + static_cast<int>((lumivex::layout::BTNstart.Left + lumivex::layout::BTNstart.Width / 2) * k);
        const int y = main->client.y + static_cast<int>((lumivex::layout::BTNstart.Top + lumivex::layout::BTNstart.Height / 2) * k);
        session->Send("move " + std::to_string(x) + " " + std::to_string(y));
        session->Send("down " + std::to_string(kButtonLeft));
        const std::uintmax_t from = fs::file_size(log), busFrom = fs::file_size(busLog);
        // The button acts on its release: the click's moment is when the release is sent.
        const uint32_t clicked = WaylandStamp();
        session->Send("up " + std::to_string(kButtonLeft));
        CoverTimes covers;
        const bool frozen = WaitUntil([&] {
            covers = CoversOf(ReadFrom(log, from));
            return covers.attached.size() >= 2 && covers.frame;
        }, 30s);
        if (!frozen) {
            std::fprintf(stderr, "run %d: %zu covers attached, %s\n", run, covers.attached.size(),
                         covers.frame ? "a frame" : "no frame");
            session->Send("key " + std::to_string(kKeyEsc));
            continue;
        }
        uint32_t last = 0;
        for (uint32_t a : covers.attached) last = std::max(last, static_cast<uint32_t>(a - clicked));
        attached.push_back(static_cast<double>(last) / 1000.0);
        starts.push_back(static_cast<double>(static_cast<uint32_t>(*covers.frame - clicked)) / 1000.0);
        const PortalTimes bus = PortalOf(ReadFrom(busLog, busFrom));
        if (bus.asked && bus.answered) {
            ownPortal.push_back(static_cast<double>(static_cast<uint32_t>(*bus.answered - *bus.asked)) / 1000.0);
            afterPortal.push_back(static_cast<double>(static_cast<uint32_t>(*covers.frame - *bus.answered)) / 1000.0);
            answerToAttached.push_back(static_cast<double>(last - static_cast<uint32_t>(*bus.answered - clicked)) / 1000.0);
        }
        // The memory once the pictures are shown and the overlay drawn.
        std::this_thread::sleep_for(300ms);
        const pid_t pid = ProgramPid(program);
        rss = std::max(rss, StatusKb(pid, "VmRSS:"));
        hwm = std::max(hwm, StatusKb(pid, "VmHWM:"));
        session->Send("key " + std::to_string(kKeyEsc));
        if (!WaitUntil([&] { return mainWindow().has_value(); }, 10s)) std::fprintf(stderr, "run %d: Esc did not end tracking\n", run);
        clearPictures();
    }
    std::printf("start to frozen picture on both outputs (2 x 1280x800), from the click's release to KWin's first frame "
                "after both covers' pictures were committed: %s; the portal's own time, a bare Screenshot call: %s "
                "(target: the 200 ms start delay + the portal + < 100 ms)\n",
                Spread(starts).c_str(), Spread(portal).c_str());
    std::printf("  of which to both pictures attached and committed (the program's part ends there): %s\n",
                Spread(attached).c_str());
    std::printf("  the program's own request on the bus, call to Response: %s; from the portal's answer to KWin's frame "
                "(the part that is ours, and the compositor's showing): %s\n",
                Spread(ownPortal).c_str(), Spread(afterPortal).c_str());
    std::printf("  of which from the portal's answer to both pictures attached (read, decoded, cut, handed over, the "
                "covers made and configured): %s\n",
                Spread(answerToAttached).c_str());
    if (!starts.empty() && !portal.empty())
        std::printf("  medians beyond the 200 ms start delay and the portal's own time: %.1f ms to the frame, %.1f ms to the "
                    "pictures attached\n",
                    Median(starts) - 200 - Median(portal), Median(attached) - 200 - Median(portal));
    std::printf("the floor, a minimal client covering both outputs with layer surfaces showing a picture, command to "
                "KWin's answer to both first frames: %s\n",
                Spread(floor).c_str());
    std::printf("memory while tracking: RSS %.1f MB (largest of the runs), peak %.1f MB, before the first start %.1f MB "
                "(the covers' pictures: %.1f MB)\n",
                static_cast<double>(rss) / 1e3, static_cast<double>(hwm) / 1e3, static_cast<double>(idle) / 1e3,
                2 * 1280.0 * 800 * 4 / 1e6);
    return 0;
}
