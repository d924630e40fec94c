/*
 * Runs programs on a private X server and observes them from outside: it starts processes, reads
 * windows, sends input, grabs pixels and stores them as PNG. XServer launches Xvfb through Spawn
 * and must exist before anything connects to its display. TestWindow, MapWatcher and
 * RecordingWindowManager open connections of their own, so their events do not mix with the
 * caller's. XServer also installs a process-wide X error handler that lets queries on vanished
 * windows return an empty or false result instead of ending the test.
 */
#include "E2eHarness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lumivex::e2e {

namespace fs = std::filesystem;

// The condition runs at least once, even with a zero timeout. With 50 ms and a 20 ms poll it runs
// at about 0, 20, 40 and 60 ms, then once more at once because the deadline has passed. Conditions
// with side effects must therefore bear repeated calls.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
               std::chrono::milliseconds poll) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return cond();
        std::this_thread::sleep_for(poll);
    }
}

fs::path ArtifactDir() {
#ifdef LUMIVEX_E2E_ARTIFACT_DIR
    fs::path dir = LUMIVEX_E2E_ARTIFACT_DIR;
#else
    fs::path dir = fs::temp_directory_path() / "lumivex-e2e-artifacts";
#endif
    std::error_code ec;
    // The error code overload does not throw; a folder that could not be made shows up when a file
    // is written.
    fs::create_directories(dir, ec);
    return dir;
}

// Different names can meet in one result: "a.b" and "a/b" both become "a_b", and the later file
// then replaces the earlier one.
std::string SafeFileName(std::string name) {
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
    return name;
}

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so it needs the string's own buffer, and path_ is
    // taken only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Size comes before position, as in X geometry strings: {1280, 0, 1024, 768} gives
// "1024x768+1280+0".
std::string ToString(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
           std::to_string(g.y);
}

std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// ---- processes -----------------------------------------------------------------------------

namespace {

// Going through a map lets an entry of env replace the inherited one, where appending would leave
// two entries of the same name.
std::vector<std::string> MergedEnvironment(const Process::Env& env) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        auto eq = s.find('=');
        // The split is at the first '=', so a value may contain more of them.
        if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into the given strings, which must stay alive and unchanged until execve; the
// closing null is what ends the array for it.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// A signal is reported as a shell does it: SIGKILL, 9, gives 137. An exit code of 137 looks the
// same to the caller.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The program's path: as given when it has a slash, else the first executable in PATH.
std::string ResolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // With "/usr/bin:/bin" the first pass takes characters 0 to 7 and sets at to 9; the second
    // takes the rest and sets it to 14, past the length of 13, which ends the loop.
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string candidate = dirs.substr(at, colon - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    throw std::runtime_error("cannot find " + program);
}

// Starts program in a new process group; stdout and stderr to log (or /dev/null), stdin from
// /dev/null. Descriptors without FD_CLOEXEC stay open in the child (Xvfb's -displayfd pipe).
// The child is killed when the test process dies, so a crashed or timed-out test leaves no
// server or program behind.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const Process::Env& env,
            const fs::path& log, const fs::path& cwd = {}) {
    // Looking the program up before the fork makes a missing one an exception in the test, not a
    // child that exits with 127.
    const std::string path = ResolveProgram(program);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = MergedEnvironment(env);
    auto cargv = CStrings(argv);
    auto cenvp = CStrings(envp);
    const std::string logPath = log.empty() ? std::string("/dev/null") : log.string();
    const std::string dir = cwd.string();
    // Taken before the fork, so that the child can tell whether its parent changed in the
    // meantime.
    const pid_t parent = getpid();

    // Only async-signal-safe calls between fork and exec: everything is prepared above.
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // The child leads its own group, which lets EndGroup signal it together with whatever it
        // starts.
        setpgid(0, 0);
        // The signal covers only deaths after this call, hence the parent check that follows.
        // Linux ties it to the thread that forked, so a process started from a short-lived thread
        // ends with that thread.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent is already gone
        // A blocked signal mask and ignored signals survive exec, so both are reset; otherwise the
        // program could inherit a deaf ear for SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        // Appending lets several runs share one log, as the X servers do with xvfb.log.
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // If the test itself ran with a standard stream closed, open may have returned 0, 1 or 2;
        // such a descriptor is now in use and must stay open.
        if (in > 2) close(in);
        if (out > 2) close(out);
        // The log is already open, so a relative log path counts from the test's folder, while a
        // relative program path counts from the new one.
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        execve(path.c_str(), cargv.data(), cenvp.data());
        // Reached only when execve fails. _exit skips the exit handlers and the buffered output
        // copied from the test process.
        _exit(127);
    }
    setpgid(pid, pid);  // also from here, so the group exists before anyone signals it
    return pid;
}

// SIGTERM to the group, a grace period, then SIGKILL; reaps pid. Returns its status.
int EndGroup(pid_t pid) {
    int status = 0;
    // The leader may have ended by itself; reaping it here also keeps it from remaining as a
    // zombie.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        kill(-pid, SIGKILL);  // stray children of an ended leader
        return status;
    }
    kill(-pid, SIGTERM);
    // 150 rounds of 20 ms give the program about 3 seconds to shut down in order.
    for (int i = 0; i < 150; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            return status;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block until the process is gone.
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const Env& env,
                 const fs::path& log, const fs::path& cwd)
    : log_(log) {
    pid_ = Spawn(program, args, env, log, cwd);
}

Process::~Process() { Kill(); }

bool Process::Running() {
    // An exit status can be collected only once, so it is kept, and later calls answer from it
    // without asking the system about a pid that may have been reused.
    if (status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = DecodeStatus(status);
        kill(-pid_, SIGKILL);  // anything it left in its group
        return false;
    }
    return true;
}

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
    // Running fills status_ as a side effect; if the time runs out first, the caller gets an empty
    // optional and the process goes on.
    WaitUntil([&] { return !Running(); }, timeout, 10ms);
    return status_;
}

void Process::Kill() {
    // Makes a second call harmless, such as the destructor's after an explicit Kill.
    if (pid_ <= 0) return;
    // A leader already reaped by Running must not be waited for again; only its group is
    // signalled.
    if (!status_) status_ = DecodeStatus(EndGroup(pid_));
    else kill(-pid_, SIGKILL);
    pid_ = -pid_;  // keep a record, never signal again
}

// ---- X server --------------------------------------------------------------------------------

namespace {

int g_lastXError = 0;
// Xlib's default handler ends the process on an error such as BadWindow. Returning instead lets
// the failed call report its failure to the caller.
int TolerantHandler(::Display*, XErrorEvent* e) {
    g_lastXError = e->error_code;
    return 0;
}

}  // namespace

// Xlib has one handler per process, so this applies to every connection of the test, including
// those opened later.
void InstallTolerantErrorHandler() { XSetErrorHandler(TolerantHandler); }

// The widths add up to the screen, 1280 + 1024 = 2304. The right monitor is 32 pixels shorter, so
// the strip below it, from y = 768 to 799, lies on the screen but on no monitor.
XServer::Options XServer::TwoMonitors() {
    Options o;
    o.width = 2304;
    o.height = 800;
    o.monitors = {{"LEFT", {0, 0, 1280, 800}}, {"RIGHT", {1280, 0, 1024, 768}}};
    return o;
}

// A constructor that throws gets no destructor call, so the failure paths after the start end Xvfb
// themselves.
XServer::XServer(Options options) : options_(std::move(options)) {
    InstallTolerantErrorHandler();
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The write end must survive the exec; the read end must not.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    // With -displayfd the server picks a free display number and writes it to the pipe, so servers
    // running side by side do not collide. -noreset keeps its state when the last client
    // disconnects.
    std::vector<std::string> args{"-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-noreset",
                                  "-nolisten", "tcp"};
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    pid_ = Spawn("Xvfb", args, {}, ArtifactDir() / "xvfb.log");
    // With our copy closed, a server that dies early closes the pipe, and read returns 0 at once
    // instead of the loop waiting for the full timeout.
    close(fds[1]);

    std::string number;
    const auto end = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // The short poll brings the loop back to its deadline about five times a second.
        if (::poll(&p, 1, 200) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            // The number may arrive in pieces, so it is complete only once the newline has come.
            number.append(buf, static_cast<size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    // Nothing was read: the server ended early or stayed silent until the deadline.
    if (number.empty()) {
        EndGroup(pid_);
        throw std::runtime_error("Xvfb did not report a display");
    }
    name_ = ":" + number;
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) {
        EndGroup(pid_);
        throw std::runtime_error("cannot connect to " + name_);
    }

    if (!options_.monitors.empty()) {
        ::Window root = DefaultRootWindow(dpy_);
        XRRScreenResources* res = XRRGetScreenResources(dpy_, root);
        RROutput output = (res && res->noutput > 0) ? res->outputs[0] : None;
        // 96 pixels per inch in millimetres, so a 1280 pixel wide monitor reports 338 mm after
        // truncation.
        const double mmPerPixel = 25.4 / 96.0;
        for (size_t i = 0; i < options_.monitors.size(); ++i) {
            const Monitor& m = options_.monitors[i];
            // The first monitor takes the server's output, which replaces the monitor the server
            // made for it; the others have none.
            XRRMonitorInfo* info = XRRAllocateMonitor(dpy_, (i == 0 && output != None) ? 1 : 0);
            info->name = XInternAtom(dpy_, m.name.c_str(), False);
            info->primary = i == 0;
            info->automatic = False;
            info->x = m.bounds.x;
            info->y = m.bounds.y;
            info->width = m.bounds.width;
            info->height = m.bounds.height;
            info->mwidth = static_cast<int>(m.bounds.width * mmPerPixel);
            info->mheight = static_cast<int>(m.bounds.height * mmPerPixel);
            if (i == 0 && output != None) info->outputs[0] = output;
            XRRSetMonitor(dpy_, root, info);
            XRRFreeMonitors(info);
        }
        if (res) XRRFreeScreenResources(res);
        XSync(dpy_, False);
        // Reads the layout back, because a refused request only reaches the error handler. The
        // comparison goes by position, so the server must list the monitors in the order they were
        // set.
        auto now = Monitors();
        bool ok = now.size() == options_.monitors.size();
        for (size_t i = 0; ok && i < now.size(); ++i) ok = now[i].bounds == options_.monitors[i].bounds;
        if (!ok) {
            XCloseDisplay(dpy_);
            EndGroup(pid_);
            throw std::runtime_error("the server did not take the monitors");
        }
    }
}

XServer::~XServer() {
    // The connection goes first: closing it after the server has died would run Xlib's I/O error
    // handling, which ends the process.
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) EndGroup(pid_);
}

::Window XServer::Root() const { return DefaultRootWindow(dpy_); }

std::vector<Monitor> XServer::Monitors() const {
    std::vector<Monitor> out;
    int n = 0;
    // False asks for inactive monitors as well.
    XRRMonitorInfo* info = XRRGetMonitors(dpy_, Root(), False, &n);
    for (int i = 0; i < n; ++i) {
        char* name = XGetAtomName(dpy_, info[i].name);
        out.push_back({name ? name : "", {info[i].x, info[i].y, info[i].width, info[i].height}});
        if (name) XFree(name);
    }
    if (info) XRRFreeMonitors(info);
    return out;
}

// ---- windows ---------------------------------------------------------------------------------

namespace {

// XQueryTree lists children from the bottom of the stack to the top, and StackingIndex and
// FindWindow rely on that order. A window that has gone gives an empty list.
std::vector<::Window> Children(::Display* dpy, ::Window w) {
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<::Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
        out.assign(kids, kids + n);
        if (kids) XFree(kids);
    }
    return out;
}

std::string TextProperty(::Display* dpy, ::Window w, Atom prop, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // The limit counts 32-bit units, so at most 16384 bytes of text are read.
    if (XGetWindowProperty(dpy, w, prop, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
        // At format 8 an item is one byte, so count is the length; other formats are not text and
        // give an empty string.
        if (actual != None && format == 8) out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

}  // namespace

// Only the root's direct children: under a reparenting window manager these are the frames, not
// the clients inside them.
std::vector<::Window> TopLevelWindows(::Display* dpy) { return Children(dpy, DefaultRootWindow(dpy)); }

std::string WindowClass(::Display* dpy, ::Window w) {
    XClassHint hint{};
    std::string out;
    // Xlib allocates both strings of the hint, so both are freed even though only one is used.
    if (XGetClassHint(dpy, w, &hint)) {
        if (hint.res_class) out = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

std::string WindowInstance(::Display* dpy, ::Window w) {
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(dpy, w, &hint)) {
        if (hint.res_name) out = hint.res_name;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

// Prefers the UTF-8 name and falls back to the older property, the same order in which the program
// reads titles.
std::string WindowTitle(::Display* dpy, ::Window w) {
    std::string t = TextProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False));
    if (!t.empty()) return t;
    return TextProperty(dpy, w, XA_WM_NAME, AnyPropertyType);
}

// Asking about a destroyed window raises BadWindow, so this needs the tolerant handler that
// XServer installs.
bool WindowExists(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(dpy, w, &a) != 0;
}

// Viewable means that the window and its ancestors are mapped; it may still be covered by others
// or lie off the screen.
bool WindowViewable(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

bool IsOverrideRedirect(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    return w != 0 && XGetWindowAttributes(dpy, w, &a) && a.override_redirect;
}

Geometry RootGeometry(::Display* dpy, ::Window w) {
    XWindowAttributes a;
    if (!w || !XGetWindowAttributes(dpy, w, &a)) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // own origin is translated to the root.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

// A null class or title matches anything. The result runs from the bottom of the stack to the top.
std::vector<::Window> FindWindows(::Display* dpy, const char* cls, const char* title) {
    auto matches = [&](::Window w) {
        if (cls && WindowClass(dpy, w) != cls) return false;
        if (title && WindowTitle(dpy, w) != title) return false;
        return true;
    };
    std::vector<::Window> out;
    for (::Window top : TopLevelWindows(dpy)) {
        if (matches(top)) {
            out.push_back(top);
            // The children of a matching window are skipped, so a program's inner windows do not
            // add to the result.
            continue;
        }
        for (::Window kid : Children(dpy, top))
            if (matches(kid)) out.push_back(kid);
    }
    return out;
}

::Window FindWindow(::Display* dpy, const char* cls, const char* title) {
    auto all = FindWindows(dpy, cls, title);
    // The last match is the one highest in the stack.
    return all.empty() ? 0 : all.back();
}

::Window WaitForWindow(::Display* dpy, const char* cls, const char* title, bool viewable,
                       std::chrono::milliseconds timeout) {
    ::Window found = 0;
    WaitUntil(
        [&] {
            // Takes the lowest qualifying window of the stack, where FindWindow takes the highest;
            // with a single match the two agree.
            for (::Window w : FindWindows(dpy, cls, title))
                if (!viewable || WindowViewable(dpy, w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

// 0 is the lowest window, so of two windows the one with the larger index lies above. A window
// that is not a direct child of the root gives -1.
int StackingIndex(::Display* dpy, ::Window w) {
    auto all = TopLevelWindows(dpy);
    auto it = std::find(all.begin(), all.end(), w);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

// Climbs from the focused window towards the root, so focus on a child of w counts as focus on w.
bool HasFocus(::Display* dpy, ::Window w) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    ::Window root = DefaultRootWindow(dpy);
    // 0 and PointerRoot stand for no particular window, and reaching the root means that w is not
    // an ancestor.
    while (focus != 0 && focus != PointerRoot && focus != root) {
        if (focus == w) return true;
        ::Window r = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, focus, &r, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        focus = parent;
    }
    return false;
}

// Asks the program to close the window, as a title bar's button does; the window goes only if the
// program agrees.
void SendDeleteWindow(::Display* dpy, ::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

// ---- test window -----------------------------------------------------------------------------

TestWindow::TestWindow(const std::string& display, Geometry g, uint32_t rgb, bool overrideRedirect) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + display);
    XSetWindowAttributes a{};
    // The server paints the background itself, so the window shows its colour without handling
    // Expose events.
    a.background_pixel = rgb;  // TrueColor 24-bit: 0xRRGGBB is the pixel
    // An override-redirect window is mapped and placed without the window manager having a say.
    a.override_redirect = overrideRedirect;
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | FocusChangeMask |
                   StructureNotifyMask;
    // The value mask names the attributes to be read from a; a new field set there needs its flag
    // here. The window stays invisible until Map.
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), g.x, g.y, static_cast<unsigned>(g.width),
                         static_cast<unsigned>(g.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XClassHint hint{const_cast<char*>("lumivex-e2e"), const_cast<char*>("E2eTestWindow")};
    XSetClassHint(dpy_, win_, &hint);
    XStoreName(dpy_, win_, "E2eTestWindow");
    XSync(dpy_, False);
}

TestWindow::~TestWindow() {
    if (dpy_) XCloseDisplay(dpy_);  // destroys the window with the connection
}

void TestWindow::Map() {
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    // Under a window manager the map request is redirected, so XSync alone does not mean that the
    // window is shown.
    WaitUntil([&] { return WindowViewable(dpy_, win_); });
}

void TestWindow::Raise() {
    XRaiseWindow(dpy_, win_);
    XSync(dpy_, False);
}

void TestWindow::Focus() {
    // The server refuses focus for a window that is not viewable, so Map has to come first.
    XSetInputFocus(dpy_, win_, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

void TestWindow::SetColour(uint32_t rgb) {
    XSetWindowBackground(dpy_, win_, rgb);
    // A new background does not repaint what is already on screen; clearing the window does.
    XClearWindow(dpy_, win_);
    XSync(dpy_, False);
}

// Returns the key and button events since the last call and adds them to seen_, which keeps the
// whole history. Other events are read and dropped.
std::vector<TestWindow::Event> TestWindow::Drain() {
    std::vector<Event> fresh;
    // The round trip brings in the events the server has already sent, so XPending does not miss
    // them.
    XSync(dpy_, False);
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == KeyPress || e.type == KeyRelease) {
            // Index 0 is the unshifted symbol of the key: Shift+A is reported as a lower-case a.
            KeySym sym = XLookupKeysym(&e.xkey, 0);
            fresh.push_back({e.type, sym, 0, e.xkey.x_root, e.xkey.y_root});
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
            fresh.push_back({e.type, 0, e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root});
        }
    }
    seen_.insert(seen_.end(), fresh.begin(), fresh.end());
    return fresh;
}

bool TestWindow::WaitForEvent(const std::function<bool(const Event&)>& pred, std::chrono::milliseconds timeout) {
    // Starting at 0 lets an event from before the call satisfy the wait. The index survives the
    // polls, so an event is not given to pred twice.
    size_t checked = 0;
    return WaitUntil(
        [&] {
            Drain();
            for (; checked < seen_.size(); ++checked)
                if (pred(seen_[checked])) return true;
            return false;
        },
        timeout);
}

MapWatcher::MapWatcher(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + display);
    // Several clients may select this mask at once, so the watcher works next to a window manager.
    // Windows mapped before this point are not reported.
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
}

MapWatcher::~MapWatcher() {
    if (dpy_) XCloseDisplay(dpy_);
}

// The list grows over the watcher's life, and a window that is mapped twice appears twice.
std::vector<::Window> MapWatcher::Mapped() {
    XSync(dpy_, False);
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(dpy_)) mapped_.push_back(e.xmap.window);
    }
    return mapped_;
}

// ---- A window manager of the test's own ------------------------------------------------------

struct RecordingWindowManager::State {
    ::Display* dpy = nullptr;
    ::Window check = 0;
    // Once started, this thread alone uses dpy and clients, which therefore need no lock.
    std::thread loop;
    std::atomic<bool> stop{false};
    // Guards requests, toIconify and iconic, which the test's thread and the loop both touch.
    std::mutex mutex;
    std::vector<::Window> requests;
    std::vector<::Window> clients;
    std::vector<::Window> toIconify;  // asked by the test, done by the loop
    std::vector<::Window> iconic;

    ::Atom A(const char* name) { return XInternAtom(dpy, name, False); }
    void PublishClients() {
        // Xlib takes 32-bit items as an array of long, whatever the size of a long.
        std::vector<long> ids(clients.begin(), clients.end());
        XChangeProperty(dpy, DefaultRootWindow(dpy), A("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    }
    // Writes the ICCCM state and the EWMH one together, so a program that looks at either gets the
    // same answer.
    void SetStates(::Window w, bool minimised) {
        long wmState[2] = {minimised ? IconicState : NormalState, 0};
        XChangeProperty(dpy, w, A("WM_STATE"), A("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(wmState), 2);
        long hidden = static_cast<long>(A("_NET_WM_STATE_HIDDEN"));
        // A count of 0 leaves the property in place but empty. Replacing it drops other states the
        // window may have had.
        XChangeProperty(dpy, w, A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hidden), minimised ? 1 : 0);
    }
    void DoIconify(::Window w) {
        {
            // The lock covers just the list, so the test's thread does not wait for the X requests
            // below.
            std::lock_guard<std::mutex> lock(mutex);
            iconic.push_back(w);
        }
        SetStates(w, true);
        XUnmapWindow(dpy, w);
    }
    void Handle(XEvent& e) {
        switch (e.type) {
        // The server redirects a client's map request to the window manager, so the window would
        // stay invisible if it were not mapped here.
        case MapRequest: {
            const ::Window w = e.xmaprequest.window;
            SetStates(w, false);
            XMapWindow(dpy, w);
            // A window that is hidden and shown again is already in the list and must not appear
            // there twice.
            if (std::find(clients.begin(), clients.end(), w) == clients.end()) clients.push_back(w);
            PublishClients();
            break;
        }
        // Grants what was asked for; the value mask passes on which of the fields the client
        // really set.
        case ConfigureRequest: {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(dpy, r.window, static_cast<unsigned>(r.value_mask), &c);
            break;
        }
        case DestroyNotify: {
            auto it = std::find(clients.begin(), clients.end(), e.xdestroywindow.window);
            if (it != clients.end()) {
                // A destroyed window must leave the published list, or programs would go on asking
                // about it.
                clients.erase(it);
                PublishClients();
            }
            break;
        }
        case ClientMessage: {
            const ::Window w = e.xclient.window;
            if (e.xclient.message_type == A("_NET_ACTIVE_WINDOW")) {
                // Records the request even for a window that needs no change, then restores a
                // minimised one. A test can thus see both that a program asked and what the asking
                // led to.
                bool wasIconic;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    requests.push_back(w);
                    auto it = std::find(iconic.begin(), iconic.end(), w);
                    wasIconic = it != iconic.end();
                    if (wasIconic) iconic.erase(it);
                }
                if (wasIconic) {
                    SetStates(w, false);
                    XMapWindow(dpy, w);
                }
                XRaiseWindow(dpy, w);
                XSync(dpy, False);
                XWindowAttributes a{};
                // Focusing a window that is not viewable is an X error, so the state is read again
                // after the mapping.
                if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)
                    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
            } else if (e.xclient.message_type == A("WM_CHANGE_STATE") && e.xclient.data.l[0] == IconicState) {
                // This is the message a program's own XIconifyWindow sends to the root.
                DoIconify(w);
            }
            break;
        }
        default:
            break;
        }
    }
};

RecordingWindowManager::RecordingWindowManager(const std::string& display) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.dpy = XOpenDisplay(display.c_str());
    if (!s.dpy) throw std::runtime_error("cannot connect to " + display);
    const ::Window root = DefaultRootWindow(s.dpy);
    // Only one client at a time may redirect the root's children, so no other window manager may
    // run on this display.
    XSelectInput(s.dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
    // An input-only window must have depth 0. It is never mapped and serves only to carry the
    // property below.
    s.check = XCreateWindow(s.dpy, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    long check = static_cast<long>(s.check);
    // The root and the check window both name the check window; WindowManager::Present compares
    // the two before it believes that a window manager runs.
    for (::Window w : {root, s.check})
        XChangeProperty(s.dpy, w, s.A("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
    long supported[] = {static_cast<long>(s.A("_NET_SUPPORTING_WM_CHECK")), static_cast<long>(s.A("_NET_ACTIVE_WINDOW")),
                        static_cast<long>(s.A("_NET_CLIENT_LIST")), static_cast<long>(s.A("_NET_WM_STATE")),
                        static_cast<long>(s.A("_NET_WM_STATE_HIDDEN"))};
    // The 5 is the number of entries in supported and has to grow with it.
    XChangeProperty(s.dpy, root, s.A("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 5);
    s.PublishClients();
    XSync(s.dpy, False);
    // Started last, because the set-up above uses the same connection. The captured State is held
    // by a unique_ptr and outlives the thread, which the destructor joins.
    s.loop = std::thread([&s] {
        const int fd = ConnectionNumber(s.dpy);
        while (!s.stop) {
            std::vector<::Window> iconify;
            {
                std::lock_guard<std::mutex> lock(s.mutex);
                // DoIconify takes the same mutex, which is not recursive, so the list is swapped
                // out first and worked through without the lock.
                iconify.swap(s.toIconify);
            }
            for (::Window w : iconify) s.DoIconify(w);
            while (XPending(s.dpy)) {
                XEvent e;
                XNextEvent(s.dpy, &e);
                s.Handle(e);
            }
            XFlush(s.dpy);
            pollfd p{fd, POLLIN, 0};
            // Neither stop nor a new entry in toIconify wakes the poll; the 10 ms limit is what
            // gets them noticed.
            poll(&p, 1, 10);
        }
    });
}

RecordingWindowManager::~RecordingWindowManager() {
    state_->stop = true;
    // The loop must be finished before its connection is closed.
    if (state_->loop.joinable()) state_->loop.join();
    XCloseDisplay(state_->dpy);
}

std::vector<::Window> RecordingWindowManager::ActivationRequests() {
    // The caller gets a copy made under the lock, since the loop may append at any moment.
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->requests;
}

void RecordingWindowManager::Clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->requests.clear();
}

bool RecordingWindowManager::Iconic(::Window w) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return std::find(state_->iconic.begin(), state_->iconic.end(), w) != state_->iconic.end();
}

void RecordingWindowManager::Iconify(::Window w) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // The connection belongs to the loop's thread, so the request is only queued here, and the
        // wait below ends once the loop has taken it up.
        state_->toIconify.push_back(w);
    }
    WaitUntil([&] { return Iconic(w); });
}

// ---- input -----------------------------------------------------------------------------------

void Input::Settle() {
    // The round trip makes sure that the server has handled the input; the pause then gives the
    // program time to react to it.
    XSync(dpy_, False);
    std::this_thread::sleep_for(settle_);
}

void Input::MoveTo(int x, int y) {
    // The coordinates are absolute on the screen, so on TwoMonitors x = 1300 lies 20 pixels into
    // the right monitor.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    Settle();
}

void Input::ButtonDown(unsigned button) {
    XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
    Settle();
}

void Input::ButtonUp(unsigned button) {
    XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    Settle();
}

void Input::Click(int x, int y, unsigned button) {
    // The pointer has to arrive first, because the server delivers the button to the window
    // beneath it.
    MoveTo(x, y);
    ButtonDown(button);
    ButtonUp(button);
}

void Input::KeyDown(unsigned long keysym) {
    // A keysym is turned into its key and no modifier is added: upper-case A presses the same key
    // as a, and Shift has to come from Chord.
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), True, CurrentTime);
    Settle();
}

void Input::KeyUp(unsigned long keysym) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), False, CurrentTime);
    Settle();
}

void Input::Key(unsigned long keysym) {
    KeyDown(keysym);
    KeyUp(keysym);
}

// Modifiers are released in reverse, as a hand would do it: Control and Shift with K gives Control
// down, Shift down, K down, K up, Shift up, Control up.
void Input::Chord(const std::vector<unsigned long>& modifiers, unsigned long keysym) {
    for (auto m : modifiers) KeyDown(m);
    Key(keysym);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) KeyUp(*it);
}

std::pair<int, int> Input::Pointer() {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// ---- pixels ----------------------------------------------------------------------------------

Image Image::Crop(const Geometry& g) const {
    Image out;
    out.width = g.width;
    out.height = g.height;
    out.pixels.resize(static_cast<size_t>(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) out.At(x, y) = At(g.x + x, g.y + y);
    return out;
}

namespace {

// Counts the zero bits below the mask, 8 for 0xFF00. The test for a zero mask keeps the loop from
// running forever.
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    unsigned long v = (pixel & mask) >> Shift(mask);
    unsigned long max = mask >> Shift(mask);
    // Narrower channels are stretched to 0..255: with the five-bit mask 0xF800 a value of 31
    // becomes 255, and 16 becomes 16 * 255 / 31 = 131.
    return static_cast<uint8_t>(max == 255 ? v : v * 255 / max);
}

}  // namespace

Image GrabRoot(::Display* dpy) {
    return GrabRoot(dpy, {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))});
}

Image GrabRoot(::Display* dpy, const Geometry& region) {
    // Drawing that this connection has requested must be done before the picture is taken.
    XSync(dpy, False);
    Image out;
    XImage* xi = XGetImage(dpy, DefaultRootWindow(dpy), region.x, region.y, static_cast<unsigned>(region.width),
                           static_cast<unsigned>(region.height), AllPlanes, ZPixmap);
    // A region that reaches beyond the root makes the server refuse, and the caller gets an image
    // without pixels.
    if (!xi) return out;
    out.width = region.width;
    out.height = region.height;
    out.pixels.resize(static_cast<size_t>(region.width) * region.height);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            unsigned long p = XGetPixel(xi, x, y);
            // The masks come from the image itself, so the order of the channels in a pixel does
            // not matter.
            out.At(x, y) = {Channel(p, xi->red_mask), Channel(p, xi->green_mask), Channel(p, xi->blue_mask)};
        }
    XDestroyImage(xi);
    return out;
}

namespace {

// PNG stores numbers with the highest byte first: 800, or 0x320, becomes 00 00 03 20.
void Be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The length counts the data alone, while the checksum covers the type as well, which is why the
// two are joined into body.
void Chunk(std::string& out, const char* type, const std::string& data) {
    Be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

uint32_t ReadBe32(const std::string& s, size_t at) {
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher
    // bits. The caller must make sure that four bytes follow at.
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

}  // namespace

bool SavePng(const Image& image, const fs::path& path) {
    std::string raw;
    // A row takes three bytes per pixel and one for its filter: 1280 x 800 gives 3841 * 800 =
    // 3072800 bytes.
    raw.reserve(static_cast<size_t>(image.width * 3 + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        // Filter type 0, the row's bytes as they are; LoadPng undoes the other types too.
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            Rgb c = image.At(x, y);
            raw.push_back(static_cast<char>(c.r));
            raw.push_back(static_cast<char>(c.g));
            raw.push_back(static_cast<char>(c.b));
        }
    }
    // The bound is the worst case; compress2 sets size to what it really used, and the string is
    // then cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    packed.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, static_cast<uint32_t>(image.width));
    Be32(ihdr, static_cast<uint32_t>(image.height));
    // Depth 8, colour type 2 for RGB, then the standard compression and filter methods and no
    // interlacing. The explicit length is needed because the text contains zero bytes.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(out, "IHDR", ihdr);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f << out;
    return static_cast<bool>(f);
}

// The header is text and the pixels are raw bytes, so the file has to be opened as binary.
bool SavePpm(const Image& image, const fs::path& path) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgb& c : image.pixels) f.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    return static_cast<bool>(f);
}

fs::path SaveArtifact(const Image& image, const std::string& name) {
    // The cleaned name turns a dot into an underscore, so the extension is added afterwards.
    fs::path p = ArtifactDir() / (SafeFileName(name) + ".png");
    SavePng(image, p);
    return p;
}

// Reads 8-bit RGB and RGBA files without interlacing and gives nothing for other kinds. Alpha is
// dropped and the chunks' checksums are not compared.
std::optional<Image> LoadPng(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    uint32_t width = 0, height = 0;
    int channels = 0;
    std::string idat;
    // A chunk has 12 bytes besides its data: length, type and checksum, four each. An IHDR of 13
    // bytes at 8 is thus followed by the next chunk at 33.
    for (size_t at = 8; at + 12 <= s.size();) {
        uint32_t len = ReadBe32(s, at);
        std::string type = s.substr(at + 4, 4);
        // Checked before the data is touched, so a length that reaches past the end of a cut-off
        // file is refused.
        if (at + 12 + len > s.size()) return std::nullopt;
        if (type == "IHDR") {
            width = ReadBe32(s, at + 8);
            height = ReadBe32(s, at + 12);
            uint8_t depth = static_cast<uint8_t>(s[at + 16]), ct = static_cast<uint8_t>(s[at + 17]);
            uint8_t interlace = static_cast<uint8_t>(s[at + 20]);
            if (depth != 8 || interlace != 0 || (ct != 2 && ct != 6)) return std::nullopt;
            channels = ct == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The image data may be split over several chunks, which form a single zlib stream
            // only when joined.
            idat += s.substr(at + 8, len);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + len;
    }
    // No channels means that no header was found. The limit on the sides keeps the buffer near 1
    // GiB at most, 16384 * 16384 * 4 bytes, whatever the header claims.
    if (!channels || width == 0 || height == 0 || width > 16384 || height > 16384) return std::nullopt;
    const size_t stride = static_cast<size_t>(width) * channels;
    // The extra byte in each row is its filter type.
    std::string raw((stride + 1) * height, '\0');
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                   static_cast<uLong>(idat.size())) != Z_OK ||
        rawSize != raw.size())
        return std::nullopt;
    // Filters refer to the row above, which counts as zeros for the first row.
    std::vector<uint8_t> cur(stride), prev(stride, 0);
    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t filter = static_cast<uint8_t>(raw[y * (stride + 1)]);
        const uint8_t* line = reinterpret_cast<const uint8_t*>(raw.data()) + y * (stride + 1) + 1;
        for (size_t i = 0; i < stride; ++i) {
            // Neighbours are a whole pixel away, not a byte: a is the same channel to the left, b
            // the one above and c the one above to the left, with 0 beyond the left edge.
            const int a = i >= static_cast<size_t>(channels) ? cur[i - channels] : 0;
            const int b = prev[i];
            const int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
            int pred = 0;
            switch (filter) {
                case 0: pred = 0; break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    // The Paeth filter picks the neighbour closest to a + b - c, and on a tie
                    // prefers a, then b. For a = 100, b = 110, c = 105 the estimate is 105, the
                    // distances are 5, 5 and 0, and c is chosen.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: return std::nullopt;
            }
            // The sum wraps at 256, as the format defines it: 250 plus a prediction of 10 gives 4.
            cur[i] = static_cast<uint8_t>(line[i] + pred);
        }
        for (uint32_t x = 0; x < width; ++x)
            img.At(static_cast<int>(x), static_cast<int>(y)) = {cur[x * channels], cur[x * channels + 1], cur[x * channels + 2]};
        // The finished row becomes the one above; the older buffer is overwritten in the next
        // round.
        std::swap(cur, prev);
    }
    return img;
}

namespace {

bool Near(Rgb a, Rgb b, int tolerance) {
    // The tolerance is inclusive and applies to the channels separately: with 2, a colour off by 2
    // in all three still matches.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

// The region is not clipped and must lie within the image. A result of 0 means that it is filled
// with c alone.
int CountNot(const Image& image, const Geometry& g, Rgb c, int tolerance) {
    int n = 0;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x)
            if (!Near(image.At(x, y), c, tolerance)) ++n;
    return n;
}

int CountDifferent(const Image& a, const Image& b, int tolerance) {
    // Images of different size give -1, so a test that expects 0 does not take them for equal.
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (!Near(a.pixels[i], b.pixels[i], tolerance)) ++n;
    return n;
}

Geometry InkBounds(const Image& image, const Geometry& g, Rgb background, int tolerance) {
    // The start values lie outside any image, so the first ink pixel sets all four, and x1 still
    // at -1 means that there was none.
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (int y = g.y; y < g.y + g.height; ++y)
        for (int x = g.x; x < g.x + g.width; ++x)
            if (!Near(image.At(x, y), background, tolerance)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {};
    // Both ends belong to the ink, hence the + 1: columns 10 to 14 are 5 wide. The position counts
    // from the image's corner, not from that of g.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace lumivex::e2e
