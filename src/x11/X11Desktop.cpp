#include "X11Desktop.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRect>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "CoordUnit.h"
#include "DesktopUnit.h"
#include "GlobalInput.h"
#include "MainUnit.h"
#include "SettingDlg.h"
#include "VersionDlg.h"
#include "XSupport.h"
#include "core/Application.h"
#include "core/DesktopDpi.h"
#include "core/IniFilePosix.h"
#include "core/MainUnit.h"
#include "core/Picture.h"
#include "core/Texts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace lumivex::x11 {

namespace {

// A lock file descriptor travels as fd + 1, so that descriptor 0 is not the null handle.
Handle FdHandle(int fd) { return reinterpret_cast<Handle>(static_cast<intptr_t>(fd) + 1); }
int HandleFd(Handle h) { return static_cast<int>(reinterpret_cast<intptr_t>(h) - 1); }

Window WindowOf(Handle h) { return static_cast<Window>(reinterpret_cast<uintptr_t>(h)); }
Handle HandleOf(Window w) { return reinterpret_cast<Handle>(static_cast<uintptr_t>(w)); }

// Reads a whole property; empty when it is missing or of another type (AnyPropertyType: any).
std::vector<unsigned char> ReadProperty(Display* d, Window w, Atom property, Atom type, int* format = nullptr,
                                        unsigned long* items = nullptr) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, False, type, &actualType, &actualFormat, &count, &after,
                           &data) != Success)
        return out;
    if (data != nullptr && actualType != 0 && (type == AnyPropertyType || actualType == type)) {
        // Xlib hands 32-bit items as longs.
        const size_t unit = actualFormat == 32 ? sizeof(long) : static_cast<size_t>(actualFormat / 8);
        out.assign(data, data + count * unit);
        if (format) *format = actualFormat;
        if (items) *items = count;
    }
    if (data != nullptr) XFree(data);
    return out;
}

std::vector<Window> ReadWindows(Display* d, Window w, Atom property) {
    unsigned long n = 0;
    std::vector<unsigned char> raw = ReadProperty(d, w, property, XA_WINDOW, nullptr, &n);
    std::vector<Window> out(n);
    for (unsigned long i = 0; i < n; ++i) out[i] = static_cast<Window>(reinterpret_cast<const long*>(raw.data())[i]);
    return out;
}

std::string WindowTitle(Display* d, Window w) {
    std::vector<unsigned char> t = ReadProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False));
    if (t.empty()) t = ReadProperty(d, w, XA_WM_NAME, AnyPropertyType);
    return std::string(t.begin(), t.end());
}

std::string WindowClass(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return {};
    std::string cls = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return cls;
}

// Iconic in the ICCCM sense (WM_STATE) or hidden in EWMH's (_NET_WM_STATE_HIDDEN): some window
// managers keep a minimised window mapped.
bool Minimised(Display* d, Window w) {
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    std::vector<unsigned char> state = ReadProperty(d, w, wmState, wmState);
    if (state.size() >= sizeof(long) && reinterpret_cast<const long*>(state.data())[0] == IconicState) return true;
    unsigned long n = 0;
    std::vector<unsigned char> net = ReadProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, nullptr, &n);
    const long* atoms = reinterpret_cast<const long*>(net.data());
    const long hidden = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
    return std::find(atoms, atoms + n, hidden) != atoms + n;
}

void SendClientMessage(Display* d, Window target, Window about, Atom type, long mask, std::initializer_list<long> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = about;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    int i = 0;
    for (long v : data) ev.xclient.data.l[i++] = v;
    XSendEvent(d, target, False, mask, &ev);
}

std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return h;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return {};
}

// A real folder (no link) owned by this user, with none of the permission bits in `closed`.
bool OwnFolder(const std::string& path, mode_t closed) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & closed) == 0;
}

// The lock's folder without a runtime folder: one of this user's own inside the cache folder
// (made 0700), never a shared folder such as /tmp, where another user could take the name first.
// Empty when it cannot be had.
std::string PrivateLockFolder() {
    std::string cache;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/')
        cache = c;
    else
        cache = HomeFolder() + "/.cache";
    if (cache.empty() || cache[0] != '/') return {};
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    const std::string folder = cache + "/lumivex";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        chmod(folder.c_str(), 0700);
    if (!OwnFolder(folder, 077)) return {};
    return folder + "/";
}

}  // namespace

X11Desktop::X11Desktop(const char* programName) : programName_(programName) {
    qtArgv_[0] = programName_.data();
    qtArgv_[1] = nullptr;
}

X11Desktop::~X11Desktop() {
    if (startTimer_) startTimer_->stop();
    input_.reset();
    coord_.reset();
    snapshot_.reset();  // detaches the shared picture while the connection lives
    main_.reset();
    startTimer_.reset();
    if (display_ != nullptr && display_ != QtDisplay()) XCloseDisplay(display_);
    app_.reset();
}

Display* X11Desktop::Dpy() {
    if (display_ == nullptr && !displayTried_) {
        displayTried_ = true;
        display_ = XOpenDisplay(nullptr);  // $DISPLAY, as Qt's own connection
    }
    return display_;
}

bool X11Desktop::InitializeApplication(const std::string&) {
    if (Dpy() == nullptr) {
        // No error box without a display: say it where a terminal or a log sees it.
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && name[0] != '\0')
            std::fprintf(stderr, "lumivex: cannot connect to the X display \"%s\"; Lumivex needs an X11 desktop.\n", name);
        else
            std::fprintf(stderr, "lumivex: cannot connect to the X display (DISPLAY is not set); Lumivex needs an X11 desktop.\n");
        return false;
    }
    app_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
    QApplication::setApplicationName(QStringLiteral("lumivex"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The error box's caption is the fixed application title (ShowError); windows carry their own.
    // Qt's own scaling is off (main), so the X desktop's DPI is the only scale: pixels stay device
    // pixels.
    const char* resources = XResourceManagerString(display_);
    dpi_ = DpiFromXResources(resources != nullptr ? resources : "");
    QApplication::setFont(UiFont(layout::UiFontHeight(dpi_)));
    input_ = std::make_unique<GlobalInput>(*this, display_);
    startTimer_ = std::make_unique<QTimer>();
    startTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(startTimer_.get(), &QTimer::timeout, [this] {
        Guarded(*this, [] {
            if (MainForm != nullptr) MainForm->TMmainTimer();
        });
        FlushQt();
    });
    // Whatever else queued requests (a handler, a dialog) goes out before the loop sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { FlushQt(); });
    return true;
}

// --- Process, single instance, errors ------------------------------------------------------------

MutexResult X11Desktop::CreateInstanceMutex(const std::string& name) {
    std::string path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && OwnFolder(runtime, 022)) {
        path = std::string(runtime) + "/" + name + ".lock";
    } else {
        const std::string folder = PrivateLockFolder();
        if (folder.empty()) return {nullptr, static_cast<uint32_t>(EACCES)};
        // A home folder may be shared between machines: the lock is per machine, as the session is.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        path = folder + name + "-" + host + ".lock";
    }
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {nullptr, static_cast<uint32_t>(errno != 0 ? errno : 1)};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return {nullptr, err == EWOULDBLOCK ? ERROR_ALREADY_EXISTS_ : static_cast<uint32_t>(err != 0 ? err : 1)};
    }
    return {FdHandle(fd), 0};
}

void X11Desktop::ReleaseInstanceMutex(Handle mutex) {
    if (mutex != nullptr) flock(HandleFd(mutex), LOCK_UN);
}

void X11Desktop::CloseInstanceMutex(Handle mutex) {
    if (mutex != nullptr) close(HandleFd(mutex));
}

bool X11Desktop::WindowManagerPresent() {
    Display* d = Dpy();
    if (d == nullptr) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    std::vector<Window> w = ReadWindows(d, DefaultRootWindow(d), check);
    if (w.empty() || w[0] == 0) return false;
    // A stale property outlives a window manager that went away: the child must confirm it.
    XErrorTrap trap(d);
    std::vector<Window> self = ReadWindows(d, w[0], check);
    return !trap.Failed() && !self.empty() && self[0] == w[0];
}

bool X11Desktop::WindowManagerSupports(const char* name) {
    if (!WindowManagerPresent()) return false;
    Display* d = Dpy();
    const Atom wanted = XInternAtom(d, name, False);
    unsigned long n = 0;
    std::vector<unsigned char> raw = ReadProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, nullptr, &n);
    const long* atoms = reinterpret_cast<const long*>(raw.data());
    return std::find(atoms, atoms + n, static_cast<long>(wanted)) != atoms + n;
}

Handle X11Desktop::FindTopLevelWindow(const char* className, const std::string& title) {
    Display* d = Dpy();
    if (d == nullptr) return nullptr;
    const Window root = DefaultRootWindow(d);
    std::vector<Window> candidates;
    if (WindowManagerPresent()) candidates = ReadWindows(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False));
    XErrorTrap trap(d);  // windows may go away while we look
    if (candidates.empty()) {
        Window rootRet = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d, root, &rootRet, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                candidates.push_back(children[i]);
                // A reparenting window manager keeps the client one level below its frame.
                Window* inner = nullptr;
                unsigned int m = 0;
                if (XQueryTree(d, children[i], &rootRet, &parent, &inner, &m)) {
                    candidates.insert(candidates.end(), inner, inner + m);
                    if (inner) XFree(inner);
                }
            }
            if (children) XFree(children);
        }
    }
    for (Window w : candidates) {
        if (className != nullptr && WindowClass(d, w) != className) continue;
        if (WindowTitle(d, w) == title) return HandleOf(w);
    }
    return nullptr;
}

void X11Desktop::SetForegroundWindow(Handle window) {
    Display* d = Dpy();
    if (d == nullptr || window == nullptr) return;
    const Window w = WindowOf(window);
    // Only a window on screen is brought forward: a hidden one stays hidden, and a minimised one
    // is not restored (a window manager de-iconifies what it is asked to activate).
    {
        XErrorTrap trap(d);
        XWindowAttributes a{};
        const bool viewable = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        if (trap.Failed() || !viewable || Minimised(d, w)) return;
    }
    if (WindowManagerPresent()) {
        SendClientMessage(d, DefaultRootWindow(d), w, XInternAtom(d, "_NET_ACTIVE_WINDOW", False),
                          SubstructureRedirectMask | SubstructureNotifyMask, {1, CurrentTime, 0});
    } else {
        XErrorTrap trap(d);
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    XSync(d, False);
}

void X11Desktop::RunMessageLoop() {
    SetMainVisible(true);
    ActivateMainWindow();
    QApplication::exec();
}

void X11Desktop::ShowError(const std::string& message) {
    QWidget* parent = main_ && main_->isVisible() ? main_.get() : nullptr;
    QMessageBox::critical(parent, Ui(text::ApplicationTitle), Ui(message), QMessageBox::Ok);
}

std::string X11Desktop::ExecutablePath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string X11Desktop::SettingsDirectory(const std::string&) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/lumivex/";
    return HomeFolder() + "/.config/lumivex/";
}

bool X11Desktop::ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) {
    return ReadIniFile(path, values);
}

void X11Desktop::WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) {
    WriteIniFile(path, values);
}

// --- Screen ----------------------------------------------------------------------------------------

int X11Desktop::SystemMetric(int index) {
    if (display_ == nullptr) return 0;
    const int screen = DefaultScreen(display_);
    switch (index) {
    case SM_CXVIRTUALSCREEN_: return DisplayWidth(display_, screen);
    case SM_CYVIRTUALSCREEN_: return DisplayHeight(display_, screen);
    default: return 0;  // the X root starts at 0, 0
    }
}

std::vector<X11Desktop::Monitor> X11Desktop::Monitors() {
    std::vector<Monitor> out;
    if (display_ == nullptr) return out;
    int eventBase = 0, errorBase = 0, n = 0;
    if (XRRQueryExtension(display_, &eventBase, &errorBase)) {
        if (XRRMonitorInfo* m = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &n)) {
            for (int i = 0; i < n; ++i)
                out.push_back({{m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height}});
            XRRFreeMonitors(m);
        }
    }
    // Without RandR the screen is one monitor.
    if (out.empty()) out.push_back({{0, 0, SystemMetric(SM_CXVIRTUALSCREEN_), SystemMetric(SM_CYVIRTUALSCREEN_)}});
    return out;
}

void X11Desktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    const std::vector<Monitor> all = Monitors();
    for (size_t i = 0; i < all.size(); ++i) {
        const Rect& b = all[i].bounds;
        const bool meets = b.Left < clip.Right && clip.Left < b.Right && b.Top < clip.Bottom && clip.Top < b.Bottom;
        if (meets && !callback(reinterpret_cast<Handle>(i + 1), b, dpi_)) break;
    }
}

Handle X11Desktop::MonitorFromPoint(Point pt) {
    const std::vector<Monitor> all = Monitors();
    size_t best = 0;
    int64_t bestDistance = -1;
    for (size_t i = 0; i < all.size(); ++i) {
        const Rect& b = all[i].bounds;
        if (b.Contains(pt)) return reinterpret_cast<Handle>(i + 1);
        const int64_t dx = pt.X < b.Left ? int64_t{b.Left} - pt.X : pt.X >= b.Right ? int64_t{pt.X} - (b.Right - 1) : 0;
        const int64_t dy = pt.Y < b.Top ? int64_t{b.Top} - pt.Y : pt.Y >= b.Bottom ? int64_t{pt.Y} - (b.Bottom - 1) : 0;
        const int64_t dist = dx * dx + dy * dy;
        if (bestDistance < 0 || dist < bestDistance) {
            bestDistance = dist;
            best = i;
        }
    }
    return bestDistance < 0 ? nullptr : reinterpret_cast<Handle>(best + 1);
}

Point X11Desktop::CursorPos() {
    if (display_ == nullptr) return {0, 0};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask)) return {0, 0};
    return {rx, ry};
}

// --- Main window ----------------------------------------------------------------------------------

void X11Desktop::CreateMainWindow() { main_ = std::make_unique<MainWindow>(*this, dpi_); }

void X11Desktop::SetMainVisible(bool visible) {
    if (!main_) return;
    if (visible) {
        main_->show();
        main_->raise();
    } else {
        main_->hide();
    }
}

void X11Desktop::ActivateMainWindow() {
    if (!main_) return;
    main_->activateWindow();
    main_->BTNstart->setFocus();
}

Point X11Desktop::MainWindowPos() {
    if (!main_) return {0, 0};
    const QPoint p = main_->OuterPos();
    return {p.x(), p.y()};
}

void X11Desktop::SetMainWindowPos(Point pos) {
    if (main_) main_->SetOuterPos(QPoint(pos.X, pos.Y));
}

void X11Desktop::CloseMainWindow() {
    if (main_) main_->close();
}

void X11Desktop::SetStartTimer(bool enabled, int intervalMs) {
    if (!startTimer_) return;
    if (enabled) startTimer_->start(intervalMs);
    else startTimer_->stop();
}

// --- Global input ----------------------------------------------------------------------------------

Handle X11Desktop::SetHook(HookKind kind, HookProc proc) { return input_->SetHook(kind, proc); }

void X11Desktop::Unhook(Handle hook) { input_->Unhook(hook); }

intptr_t X11Desktop::CallNextHook(Handle, int, uintptr_t, intptr_t) {
    // RECORD only watches: the event has already gone on its way.
    return 0;
}

// --- Coordinate overlay ------------------------------------------------------------------------------

int X11Desktop::CreateCoordWindow(const layout::CoordMetrics& metrics) {
    coord_ = std::make_unique<CoordWindow>(*this, metrics);
    return coord_->SetPosText(text::CoordDesignPosText);
}

int X11Desktop::SetCoordDpi(const layout::CoordMetrics& metrics) { return coord_ ? coord_->SetMetrics(metrics) : 0; }

void X11Desktop::DestroyCoordWindow() { coord_.reset(); }

void X11Desktop::SetCoordGeometry(const Rect& bounds) {
    if (coord_) coord_->SetBounds(bounds);
}

int X11Desktop::SetCoordPosText(const std::string& text) { return coord_ ? coord_->SetPosText(text) : 0; }

void X11Desktop::SetCoordSizeText(const std::string& text) {
    if (coord_) coord_->SetSizeText(text);
}

void X11Desktop::ShowCoordWindow() {
    if (!coord_) return;
    coord_->show();
    coord_->raise();
}

void X11Desktop::HideCoordWindow() {
    if (coord_) coord_->hide();
}

void X11Desktop::SetCoordMouseHold(bool hold) {
    // The server already holds the pointer for the window a button went down on; the grab makes
    // that explicit until the release.
    if (!coord_) return;
    if (hold) coord_->grabMouse();
    else coord_->releaseMouse();
}

// --- Snapshot -----------------------------------------------------------------------------------------

Point X11Desktop::CreateDesktopWindow(int width, int height) {
    snapshot_ = std::make_unique<SnapshotWindow>(*this, display_, width, height);
    return {snapshot_->Picture().Width(), snapshot_->Picture().Height()};
}

void X11Desktop::DestroyDesktopWindow() { snapshot_.reset(); }

void X11Desktop::SetDesktopGeometry(const Rect& b) {
    if (snapshot_) snapshot_->setGeometry(b.Left, b.Top, b.Width(), b.Height());
}

bool X11Desktop::CaptureScreen(const Rect& source) {
    return snapshot_ && snapshot_->Picture().Capture(source.Left, source.Top);
}

void X11Desktop::ShowDesktopWindow() {
    if (!snapshot_) return;
    snapshot_->show();
    // With the focus, keys typed while tracking reach no program hidden under the picture (as
    // showing it activates it on Windows); Esc still comes through the global input.
    snapshot_->activateWindow();
    // The overlay stays above the picture.
    if (coord_ && coord_->isVisible()) coord_->raise();
}

void X11Desktop::HideDesktopWindow() {
    if (snapshot_) snapshot_->hide();
}

void X11Desktop::InvalidateDesktop() {
    if (snapshot_) snapshot_->update();
}

void X11Desktop::InvalidateDesktopRect(const Rect& r) {
    if (snapshot_) snapshot_->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void X11Desktop::DrawFocusRect(const Rect& client) {
    if (snapshot_ && snapshot_->Picture().Valid()) InvertDottedOutline(snapshot_->Picture().Pixels(), client);
}

FocusHolder X11Desktop::FocusedWindow() {
    Display* d = display_;
    if (d == nullptr) return FocusHolder::Nobody;
    FlushQt();  // a focus change Qt asked for counts
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return FocusHolder::Nobody;
    if (snapshot_ && focus == static_cast<Window>(snapshot_->winId())) return FocusHolder::Snapshot;
    return FocusHolder::Other;
}

// --- Dialogs -------------------------------------------------------------------------------------------

void X11Desktop::RunSettingDialog(TSettingForm& form) {
    SettingDialog dialog(*this, form, main_.get(), dpi_);
    dialog.exec();
}

void X11Desktop::RunVersionDialog(TVersionForm& form) {
    VersionDialog dialog(*this, form, main_.get(), dpi_);
    dialog.exec();
}

// --- Help viewer -----------------------------------------------------------------------------------------

HelpKind X11Desktop::HelpDocument() { return HelpKind::Pages; }

namespace {
// The desktop's opener as an absolute path, from the absolute folders of PATH only: an empty or
// relative entry stands for the current directory, and whatever lies there must never run.
QString DesktopOpener() {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        const std::string candidate = dir + "/xdg-open";
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return QString::fromStdString(candidate);
    }
    return {};
}
}  // namespace

Handle X11Desktop::ShellOpen(const std::string& path) {
    const QString opener = DesktopOpener();
    if (opener.isEmpty()) {
        std::fprintf(stderr, "lumivex: no xdg-open found to open %s\n", path.c_str());
        return nullptr;
    }
    qint64 pid = 0;
    // An absolute, clean path: the opener never takes it for an option or a relative name.
    const QString file = QDir::cleanPath(Ui(path));
    if (!QProcess::startDetached(opener, {file}, QString(), &pid) || pid <= 0) return nullptr;
    return reinterpret_cast<Handle>(static_cast<intptr_t>(pid));
}

void X11Desktop::CloseProcessHandle(Handle) {
    // The handle is the opener's process id: it holds nothing to give back (the detached process
    // is nobody's child here).
}

void X11Desktop::PostCloseRequest(Handle window) {
    Display* d = display_;
    if (d == nullptr || window == nullptr) return;
    const Window w = WindowOf(window);
    const bool ewmh = WindowManagerSupports("_NET_CLOSE_WINDOW");
    XErrorTrap trap(d);  // the window may be gone already
    if (ewmh) {
        SendClientMessage(d, DefaultRootWindow(d), w, XInternAtom(d, "_NET_CLOSE_WINDOW", False),
                          SubstructureRedirectMask | SubstructureNotifyMask, {CurrentTime, 2});
    } else {
        SendClientMessage(d, w, w, XInternAtom(d, "WM_PROTOCOLS", False), NoEventMask,
                          {static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False)), CurrentTime});
    }
    XFlush(d);
}

}  // namespace lumivex::x11
