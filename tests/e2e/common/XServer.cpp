/*
 * Starts an Xvfb process, learns through a pipe which display number it chose, and connects to it.
 * If monitors are requested, they are defined through RandR on the one screen and read back to
 * confirm that the server accepted them. X errors are ignored process-wide from the first server
 * on, so callers judge by return values and by what the server reports.
 */
#include "XServer.h"

#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace lumivex::e2e {

namespace {

// Returning lets the program carry on, where Xlib's default handler would exit; the failed call
// then shows it in its own result.
int TolerantHandler(::Display*, XErrorEvent*) { return 0; }

// Reads the display number Xvfb writes to its -displayfd once it accepts connections.
std::string ReadDisplayNumber(int fd) {
    std::string number;
    const auto end = std::chrono::steady_clock::now() + kDefaultTimeout;
    // The number may arrive in pieces, so reading goes on until the newline that ends it.
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 200 ms so that the overall deadline is checked again even if nothing
        // arrives.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fd, buf, sizeof buf);
        // End of file means the server closed its end, for instance by exiting early. Without any
        // digits the result is empty, which the constructor turns into an exception.
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    return number;
}

}  // namespace

void InstallTolerantErrorHandler() { XSetErrorHandler(TolerantHandler); }

std::string ToString(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
           std::to_string(g.y);
}

XServer::Options XServer::TwoMonitors() {
    Options o;
    o.width = 2304;
    o.height = 800;
    // The widths add up to the screen, 1280 + 1024 = 2304. RIGHT is 32 pixels shorter than the
    // screen, so rows 768 to 799 below it belong to no monitor.
    o.monitors = {{"LEFT", {0, 0, 1280, 800}}, {"RIGHT", {1280, 0, 1024, 768}}};
    return o;
}

XServer::XServer(Options options) : options_(std::move(options)) {
    InstallTolerantErrorHandler();
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The write end must survive the exec; the read end must not.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string screen = std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
    // The child inherits the write end under the same descriptor number, so the number can be
    // passed as an argument.
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                  "-noreset", "-nolisten", "tcp"};
    argv.insert(argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    Process::Options how;
    how.log = ArtifactDir() / "xvfb.log";
    try {
        server_ = std::make_unique<Process>(argv, how);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // This process's copy has to go, or the read end would never see end of file if the server
    // died.
    close(fds[1]);
    const std::string number = ReadDisplayNumber(fds[0]);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    name_ = ":" + number;
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) throw std::runtime_error("cannot connect to " + name_);
    if (!options_.monitors.empty()) {
        try {
            SetMonitors();
        } catch (...) {
            // The destructor doesn't run when the constructor throws, so the connection is closed
            // by hand; the server's process is a member and is cleaned up by itself.
            XCloseDisplay(dpy_);
            throw;
        }
    }
}

void XServer::SetMonitors() {
    const ::Window root = Root();
    XRRScreenResources* res = XRRGetScreenResources(dpy_, root);
    const RROutput output = (res && res->noutput > 0) ? res->outputs[0] : None;
    // Physical size at 96 dpi: 1280 pixels * 25.4 / 96 = 338.67, cut to 338 mm.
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
    // A refused monitor raises only an X error, which the tolerant handler swallows, so the result
    // is compared with the request. Number, order and bounds must agree; names aren't compared.
    const auto now = Monitors();
    bool ok = now.size() == options_.monitors.size();
    for (size_t i = 0; ok && i < now.size(); ++i) ok = now[i].bounds == options_.monitors[i].bounds;
    if (!ok) throw std::runtime_error("the server did not take the monitors");
}

XServer::~XServer() {
    // The body runs before the members are destroyed, so the connection is closed while the server
    // is still there.
    if (dpy_) XCloseDisplay(dpy_);
}  // then the server ends with its process

::Window XServer::Root() const { return DefaultRootWindow(dpy_); }

std::vector<Monitor> XServer::Monitors() const {
    std::vector<Monitor> out;
    int n = 0;
    // False asks for all monitors, not just the active ones. The array is released in one call
    // below, but each name is a separate allocation.
    XRRMonitorInfo* info = XRRGetMonitors(dpy_, Root(), False, &n);
    for (int i = 0; i < n; ++i) {
        char* name = XGetAtomName(dpy_, info[i].name);
        out.push_back({name ? name : "", {info[i].x, info[i].y, info[i].width, info[i].height}});
        if (name) XFree(name);
    }
    if (info) XRRFreeMonitors(info);
    return out;
}

}  // namespace lumivex::e2e
