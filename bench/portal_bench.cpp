// Figures of the Linux program on the portal path, on a real headless GNOME Shell 43 started as
// the GNOME suite starts it (two monitors, 2560x1600 and 1280x800 at scale 1), printed, never
// judged here. Everything is seen from outside, on the shell's own clock (the monotonic clock):
//   - start to frozen picture: from the click's release on the start button (sent through
//     mutter's remote-desktop input) to the end of the first stage paint that shows both covers (the window actors'
//     first frames, fully opaque); the portal's own time beside it: a bare Screenshot call in
//     the same session, from the call to its Response;
//   - the floor: a minimal client showing a full-screen window with a picture on each monitor,
//     from the command to the same paint;
//   - memory while tracking (RSS).
//   lumivex_portal_bench LUMIVEX MUTTER_INPUT PORTAL_SHOT PICTURE_CLIENT
#include "GnomeSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

#include "core/Layout.h"
#include "core/Texts.h"
#include "Figures.h"

using namespace lumivex::e2e;
using namespace lumivex::e2e::gnome;

using namespace lumivex::bench;

namespace {

long long NowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::string Figures(std::vector<double> v) {
    if (v.empty()) return "no figures";
    std::sort(v.begin(), v.end());
    char out[128];
    std::snprintf(out, sizeof out, "median %.0f ms (%.0f-%.0f, %zu runs)", v[v.size() / 2], v.front(), v.back(), v.size());
    return out;
}

// The shell notes, on its monotonic clock, for each window with `title` the first stage paint that
// shows it mapped with its first frame, fully opaque.
std::string Watcher(const std::string& title) {
    // Installed once (handlers stay connected); each call starts a new list for `title`.
    return "(() => { const GLib = imports.gi.GLib;"
           " if (!global._lxb) { const b = global._lxb = { painted: [], title: '' }; const actors = new Set();"
           "  global.display.connect('window-created', (d, w) => { const a = w.get_compositor_private(); if (!a) return;"
           "   a._lxFirst = false; a.connect('first-frame', () => { a._lxFirst = true; }); actors.add(a);"
           "   a.connect('destroy', () => actors.delete(a)); });"
           "  global.stage.connect('after-paint', () => { const t = GLib.get_monotonic_time();"
           "   for (const a of actors) if (!a._lxPainted && a._lxFirst && a.visible && a.opacity === 255 &&"
           "     a.meta_window.get_title() === b.title) { a._lxPainted = true; b.painted.push(t); } }); }"
           " global._lxb.painted = []; global._lxb.title = '" + title + "'; return 'ok'; })()";
}

std::vector<long long> Numbers(const std::string& joined) {
    std::vector<long long> out;
    std::stringstream in(joined);
    std::string item;
    while (std::getline(in, item, ',')) if (!item.empty()) out.push_back(std::stoll(item));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::printf("usage: %s LUMIVEX MUTTER_INPUT PORTAL_SHOT PICTURE_CLIENT\n", argv[0]);
        return 1;
    }
    const std::string program = fs::canonical(argv[1]).string(), inputPath = fs::canonical(argv[2]).string();
    const std::string shotPath = fs::canonical(argv[3]).string(), clientPath = fs::canonical(argv[4]).string();
    std::unique_ptr<GnomeSession> session;
    try {
        session = std::make_unique<GnomeSession>();
    } catch (const std::exception& e) {
        std::printf("no GNOME session: %s\n", e.what());
        return 1;
    }
    if (!session->Configure(1.0, 2) || !session->SetPermission("yes")) {
        std::printf("cannot configure the session\n");
        return 1;
    }
    UserProcess input({inputPath, "Meta-0", "Meta-1"}, session->Env(), session->Dir() / "input.log");
    if (!input.WaitForLine("ready", 0, 60s)) {
        std::printf("no input: %s\n", input.Output().c_str());
        return 1;
    }
    size_t commands = 0;
    auto send = [&](const std::string& line) {
        input.WriteLine(line);
        WaitUntil([&] { return input.CountLines("ok") + input.CountLines("error") > commands; });
        ++commands;
    };
    const fs::path pictures = session->Home() / "Pictures";
    auto clearPictures = [&] {
        std::error_code ignored;
        for (const auto& f : fs::directory_iterator(pictures, ignored)) fs::remove(f.path(), ignored);
    };

    // The portal alone.
    std::vector<double> portal;
    for (int i = 0; i < 7; ++i) {
        const auto out = RunAsUser({shotPath, "30"}, session->Env());
        const size_t at = out ? out->find("answered after ") : std::string::npos;
        if (at != std::string::npos) portal.push_back(std::stod(out->substr(at + 15)));
        clearPictures();
    }

    // The floor: a minimal client's full-screen windows with a picture.
    std::vector<double> floor;
    {
        UserProcess client({clientPath}, session->Env(), session->Dir() / "floor.log");
        if (client.WaitForLine("ready", 0, 30s)) {
            for (int i = 0; i < 5; ++i) {
                session->Eval(Watcher("Lumivex floor"));
                const long long t0 = NowUs();
                client.WriteLine("show");
                std::vector<long long> painted;
                WaitUntil([&] { return (painted = Numbers(session->Eval("global._lxb.painted.join(',')"))).size() >= 2; }, 30s);
                if (painted.size() >= 2) floor.push_back(static_cast<double>(painted[1] - t0) / 1000.0);
                else std::fprintf(stderr, "floor run %d: %zu windows painted\n", i, painted.size());
                client.WriteLine("hide");
                WaitUntil([&] { return session->Eval("global.get_window_actors().filter(a => a.meta_window.get_title() === "
                                                     "'Lumivex floor' && a.visible).length") == "0"; });
            }
        }
    }

    // The program.
    std::vector<std::string> env = session->Env();
    env.push_back("QT_WAYLAND_DISABLE_WINDOWDECORATION=1");
    UserProcess lumivex({program}, env, session->Dir() / "lumivex.log");
    std::vector<double> starts;
    long rss = -1, hwm = -1, idle = -1;
    for (int run = 0; run < 7; ++run) {
        gnome::Window main;
        if (!WaitUntil([&] {
                for (const gnome::Window& w : session->Windows())
                    if (w.title == lumivex::text::MainCaption && w.shown) main = w;
                return main.width > 0;
            }, 30s)) {
            std::printf("the main window did not come\n%s", lumivex.Output().c_str());
            break;
        }
        if (idle < 0) idle = StatusKb(ProgramPid(program), "VmRSS:");
        const int x = main.x + lumivex::layout::BTNstart.Left + lumivex::layout::BTNstart.Width / 2;
        const int y = main.y + lumivex::layout::BTNstart.Top + lumivex::layout::BTNstart.Height / 2;
        session->Eval(Watcher("Lumivex cover"));
        send("move Meta-1 " + std::to_string(x + 0.5) + " " + std::to_string(y + 0.5));
        send("down 272");
        // Mutter's remote-desktop input does not pass the stage's event signals: the click's
        // moment is when the release is sent (its path through the input helper counted in).
        const long long clicked = NowUs();
        send("up 272");
        std::vector<long long> painted;
        const bool frozen = WaitUntil([&] {
            return (painted = Numbers(session->Eval("global._lxb.painted.join(',')"))).size() >= 2;
        }, 30s);
        if (!frozen) {
            // A click that did not start (a window just mapped): not a figure.
            std::fprintf(stderr, "run %d: %zu covers painted; windows: %s\n", run, painted.size(),
                         session->Eval("global.get_window_actors().map(a => a.meta_window.get_title() + ':' + "
                                       "a.visible).join(',')").c_str());
            send("key 1");
            continue;
        }
        starts.push_back(static_cast<double>(painted[1] - clicked) / 1000.0);
        if (rss < 0) {
            const pid_t pid = ProgramPid(program);
            rss = StatusKb(pid, "VmRSS:");
            hwm = StatusKb(pid, "VmHWM:");
        }
        send("key 1");
        if (!WaitUntil([&] { return session->Shown(lumivex::text::MainCaption) == 1; }, 10s))
            std::fprintf(stderr, "run %d: Esc did not end tracking; focus: %s\n", run,
                         session->Eval("global.display.focus_window ? global.display.focus_window.get_title() : ''").c_str());
        clearPictures();
    }
    std::printf("start to frozen picture on both monitors (2560x1600 + 1280x800), from the click's release to the "
                "stage paint showing both covers: %s; the portal's own time, a bare Screenshot call: %s (target: the "
                "200 ms start delay + the portal + < 100 ms)\n",
                Figures(starts).c_str(), Figures(portal).c_str());
    std::printf("the floor, a minimal client showing a full-screen window with a picture on each monitor, command to "
                "that paint: %s\n",
                Figures(floor).c_str());
    std::printf("memory while tracking: RSS %.1f MB, peak %.1f MB, before the first start %.1f MB (the pictures: %.1f MB)\n",
                static_cast<double>(rss) / 1e3, static_cast<double>(hwm) / 1e3, static_cast<double>(idle) / 1e3, (2560.0 * 1600 + 1280.0 * 800) * 4 / 1e6);
    return 0;
}
