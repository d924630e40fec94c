// Figures of the Linux program on a real X server, printed, never judged here.
//   lumivex_x11_bench capture          XShmGetImage of the whole root next to a memcpy of its bytes
//   lumivex_x11_bench program PATH     start to frozen picture, cost of one mouse move through the
//                                      whole program, memory while tracking; PATH --start with the
//                                      program running (command to frozen picture, and the socket's
//                                      hand-over alone) and with none running (command to frozen picture)
//   lumivex_x11_bench launch N PATH MINIMAL
//                                      launch to main window mapped, N times each, alternating with
//                                      a minimal Qt 6 window (MINIMAL) launched the same way
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "Figures.h"
#include "core/Texts.h"
#include "posix/HandOver.h"

using namespace lumivex::bench;

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Capture(Display* dpy) {
    const int screen = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, screen);
    const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
    if (!XShmQueryExtension(dpy)) {
        std::printf("capture: no MIT-SHM on this server\n");
        return 1;
    }
    XShmSegmentInfo shm{};
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &shm, w, h);
    const size_t bytes = static_cast<size_t>(img->bytes_per_line) * h;
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::vector<char> src(bytes, 1), dst(bytes);
    std::vector<double> grab, copy;
    for (int i = 0; i < 11; ++i) {
        auto t0 = Clock::now();
        XShmGetImage(dpy, root, img, 0, 0, AllPlanes);
        grab.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        copy.push_back(Ms(Clock::now() - t0));
    }
    const double g = Median(grab), c = Median(copy);
    std::printf("capture of %dx%d (%.1f MB): XShmGetImage %.2f ms, memcpy %.2f ms, ratio %.2f (target <= 2)\n", w, h,
                static_cast<double>(bytes) / 1e6, g, c, g / c);
    XShmDetach(dpy, &shm);
    shmdt(shm.shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    return 0;
}

std::string TitleOf(Display* dpy, Window w) {
    char* name = nullptr;
    if (!XFetchName(dpy, w, &name) || !name) return {};
    std::string t = name;
    XFree(name);
    return t;
}

std::string ClassOf(Display* dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return {};
    std::string c = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return c;
}

Window FindByClass(Display* dpy, const std::string& cls, bool mappedOnly) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        if (ClassOf(dpy, children[i]) != cls) continue;
        XWindowAttributes a;
        if (!mappedOnly || (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool WaitFor(Display* dpy, const std::string& cls, bool mapped, double timeoutMs, Clock::time_point* when = nullptr) {
    const auto start = Clock::now();
    while (Ms(Clock::now() - start) < timeoutMs) {
        const bool isMapped = FindByClass(dpy, cls, true) != 0;
        if (isMapped == mapped) {
            if (when) *when = Clock::now();
            return true;
        }
        usleep(200);
    }
    return false;
}

void Key(Display* dpy, const char* name) {
    const KeyCode k = XKeysymToKeycode(dpy, XStringToKeysym(name));
    XTestFakeKeyEvent(dpy, k, True, 0);
    XTestFakeKeyEvent(dpy, k, False, 0);
    XFlush(dpy);
}

// The program in the private home, with an option or none.
pid_t Run(const char* path, const char* home, const char* option = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
        setenv("XDG_RUNTIME_DIR", home, 1);
        execl(path, path, option, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Esc, then the main window back and a moment for the program to settle.
void EndTracking(Display* dpy) {
    Key(dpy, "Escape");
    WaitFor(dpy, "TMainForm", true, 5000);
    usleep(200000);
}

// --start beside the click: with the program running, the command to the frozen picture and the
// overlay on screen, and the socket's hand-over alone (request sent to the answer: the running copy
// has set its hooks and hidden its window); with none running, the command to the frozen picture.
void StartOption(Display* dpy, const char* path, const char* home, pid_t& pid, double clickMs, double launchMs) {
    const std::string socket = std::string(home) + "/" + lumivex::text::InstanceMutexName + ".sock";
    std::vector<double> commands, handOvers;
    Clock::time_point t;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = Clock::now();
        const pid_t command = Run(path, home, "--start");
        if (!WaitFor(dpy, "TCoordForm", true, 5000, &t)) {
            std::printf("--start: tracking never showed the overlay\n");
            return;
        }
        commands.push_back(Ms(t - t0));
        waitpid(command, nullptr, 0);
        EndTracking(dpy);
        const auto h0 = Clock::now();
        const bool taken = lumivex::posix::SendStartRequest(socket);
        const auto h1 = Clock::now();
        if (!taken || !WaitFor(dpy, "TCoordForm", true, 5000)) {
            std::printf("--start: the hand-over was not taken\n");
            return;
        }
        handOvers.push_back(Ms(h1 - h0));
        EndTracking(dpy);
    }
    std::printf("--start with the program running, command to frozen picture and overlay on screen: median %.1f ms "
                "(target: the click's %.1f ms + < 20 ms)\n",
                Median(commands), clickMs);
    std::printf("--start hand-over alone (request to the running copy's answer): median %.2f ms (target < 5)\n",
                Median(handOvers));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::vector<double> cold;
    for (int run = 0; run < 3; ++run) {
        usleep(300000);
        const auto t0 = Clock::now();
        pid = Run(path, home, "--start");
        if (!WaitFor(dpy, "TCoordForm", true, 10000, &t)) {
            std::printf("--start with none running: tracking never showed the overlay\n");
            return;
        }
        cold.push_back(Ms(t - t0));
        EndTracking(dpy);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = 0;
    std::printf("--start with none running, command to frozen picture and overlay on screen: median %.1f ms "
                "(target: launch %.1f ms + the click's %.1f ms)\n",
                Median(cold), launchMs, clickMs);
}

int Program(Display* dpy, const char* path) {
    const int screen = DefaultScreen(dpy);
    const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
    char home[] = "/tmp/lumivex-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    pid_t pid = Run(path, home);
    Clock::time_point t;
    if (!WaitFor(dpy, "TMainForm", true, 10000)) {
        std::printf("program: the main window never appeared\n");
        kill(pid, SIGKILL);
        return 1;
    }
    usleep(300000);

    std::vector<double> starts;
    double moveUs = 0;
    long hwm = 0, anon = 0, file = 0, shmem = 0;
    for (int run = 0; run < 5; ++run) {
        // Enter on the focused start button is the start command.
        Window main = FindByClass(dpy, "TMainForm", true);
        XSetInputFocus(dpy, main, RevertToParent, CurrentTime);
        XSync(dpy, False);
        usleep(100000);
        const auto t0 = Clock::now();
        Key(dpy, "space");
        if (!WaitFor(dpy, "TCoordForm", true, 5000, &t)) {
            std::printf("program: tracking never showed the overlay\n");
            break;
        }
        starts.push_back(Ms(t - t0));
        if (run == 0) {
            // Many moves in a row; the overlay's last place tells when the program has seen them all.
            const int n = 2000;
            const Window coord = FindByClass(dpy, "TCoordForm", true);
            const auto m0 = Clock::now();
            for (int i = 0; i < n; ++i) XTestFakeMotionEvent(dpy, screen, 100 + i % 400, 100 + (i / 400) * 20, 0);
            XTestFakeMotionEvent(dpy, screen, 700, 500, 0);
            XSync(dpy, False);
            // The server may hold the tail of an unpaced burst until more input comes: nudge it.
            usleep(2000);
            XTestFakeMotionEvent(dpy, screen, 700, 500, 0);
            XFlush(dpy);
            for (;;) {
                XWindowAttributes a;
                int x = 0, y = 0;
                Window child;
                XGetWindowAttributes(dpy, coord, &a);
                XTranslateCoordinates(dpy, coord, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
                if (x == 710 && y == 510) break;
                if (Ms(Clock::now() - m0) > 20000) break;
                usleep(100);
            }
            moveUs = Ms(Clock::now() - m0) * 1000.0 / (n + 1);
            hwm = StatusKb(pid, "VmHWM:");
            anon = StatusKb(pid, "RssAnon:");
            file = StatusKb(pid, "RssFile:");
            shmem = StatusKb(pid, "RssShmem:");
        }
        EndTracking(dpy);
    }
    // The picture is a shared-memory segment the X server writes into: resident pages of it show
    // as RssShmem only once touched, so count the whole segment and the process's own pages apart.
    const double picture = static_cast<double>(w) * h * 4 / 1e6;
    const double own = static_cast<double>(anon + file) / 1e3;
    if (!starts.empty())
        std::printf("start command to frozen picture and overlay on screen: median %.1f ms (target: 200 ms delay + capture + < 20 ms)\n",
                    Median(starts));
    std::printf("one mouse move through the whole program (RECORD, text, resize, move): %.1f us (target < 200)\n", moveUs);
    std::printf("memory while tracking: picture %.1f MB (shared, %.1f MB of it resident) + the process's own %.1f MB "
                "(anon + file; peak RSS %.1f MB) (target: picture + < 40)\n",
                picture, static_cast<double>(shmem) / 1e3, own, static_cast<double>(hwm) / 1e3);
    if (!starts.empty()) StartOption(dpy, path, home, pid, Median(starts), launchMs);
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string cleanup = std::string("rm -rf ") + home;
    if (std::system(cleanup.c_str()) != 0) {}
    return 0;
}

}  // namespace

// One launch of path in a fresh home (no settings file, no instance), from fork to the first
// top-level window mapped that `mine` recognises; the process is ended before returning. Negative
// when none appeared.
template <class Recognise>
double LaunchToMapped(Display* dpy, const char* path, Recognise mine) {
    char home[] = "/tmp/lumivex-bench-XXXXXX";
    if (!mkdtemp(home)) return -1;
    const auto launched = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
        setenv("XDG_RUNTIME_DIR", home, 1);
        execl(path, path, static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    while (Ms(Clock::now() - launched) < 10000 && ms < 0) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && ms < 0; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && mine(children[i]))
                    ms = Ms(Clock::now() - launched);
            }
            if (children) XFree(children);
        }
        if (ms < 0) usleep(200);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return ms;
}

void PrintLaunches(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.1f ms (%.1f-%.1f over %zu launches)\n", what, ms[ms.size() / 2], ms.front(), ms.back(),
                ms.size());
}

// The program and a minimal Qt window alternately, so both meet the same load.
int Launches(Display* dpy, int n, const char* program, const char* minimal) {
    std::vector<double> ours, floor;
    for (int i = 0; i < n; ++i) {
        const double a = LaunchToMapped(dpy, program, [&](Window w) { return ClassOf(dpy, w) == "TMainForm"; });
        const double b = LaunchToMapped(dpy, minimal, [&](Window w) { return TitleOf(dpy, w) == "minimal"; });
        if (a < 0 || b < 0) {
            std::printf("launch: a window never appeared (%s)\n", a < 0 ? program : minimal);
            return 1;
        }
        ours.push_back(a);
        floor.push_back(b);
    }
    PrintLaunches("launch to main window mapped", ours);
    PrintLaunches("a minimal Qt 6 window, same run", floor);
    return 0;
}

int main(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::printf("no X display\n");
        return 1;
    }
    const std::string what = argc > 1 ? argv[1] : "";
    int rc = 1;
    if (what == "capture") rc = Capture(dpy);
    else if (what == "program" && argc > 2) rc = Program(dpy, argv[2]);
    else if (what == "launch" && argc > 4) rc = Launches(dpy, std::atoi(argv[2]), argv[3], argv[4]);
    else std::printf("usage: %s capture | program PATH | launch N PATH MINIMAL\n", argv[0]);
    XCloseDisplay(dpy);
    return rc;
}
