#include "x11/X11Desktop.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DesktopDpi.h"
#include "core/Events.h"
#include "core/IniFilePosix.h"
#include "core/Picture.h"
#include "core/Texts.h"
#include "x11/CoordUnit.h"
#include "x11/DesktopUnit.h"
#include "x11/GlobalInput.h"
#include "x11/InstanceLock.h"
#include "x11/MainUnit.h"
#include "x11/Monitors.h"
#include "x11/SettingDlg.h"
#include "x11/VersionDlg.h"
#include "x11/WindowManager.h"
#include "x11/XSupport.h"

#include <X11/Xlib.h>

namespace lumivex::x11 {

namespace {
Window WindowOf(WindowHandle h) { return static_cast<Window>(h.Value()); }
}  // namespace

X11Desktop::X11Desktop(const char* programName) : programName_(programName) {
    qtArgv_[0] = programName_.data();
    qtArgv_[1] = nullptr;
}

X11Desktop::~X11Desktop() = default;

Display* X11Desktop::Dpy() {
    if (!display_ && !displayTried_) {
        displayTried_ = true;
        display_.reset(XOpenDisplay(nullptr));  // $DISPLAY, as Qt's own connection
        if (display_) windowManager_ = std::make_unique<WindowManager>(display_.get());
    }
    return display_.get();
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
    const char* resources = XResourceManagerString(display_.get());
    dpi_ = DpiFromXResources(resources != nullptr ? resources : "");
    QApplication::setFont(UiFont(layout::UiFontHeight(dpi_)));
    input_ = std::make_unique<GlobalInput>(*this, display_.get());
    startTimer_ = std::make_unique<QTimer>();
    startTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(startTimer_.get(), &QTimer::timeout, [this] { Deliver(*this, MainEvent::StartTimer); });
    // Whatever else queued requests (a handler, a dialog) goes out before the loop sleeps.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { FlushQt(); });
    return true;
}

// --- Process, single instance, errors ------------------------------------------------------------

InstanceLock X11Desktop::AcquireInstanceLock(const std::string& name) { return TakeLockFile(name); }

void X11Desktop::ReleaseInstanceLock(LockHandle lock) { ReleaseLockFile(lock); }

void X11Desktop::CloseInstanceLock(LockHandle lock) { CloseLockFile(lock); }

WindowHandle X11Desktop::FindTopLevelWindow(const char* className, const std::string& title) {
    if (Dpy() == nullptr) return nullptr;
    return WindowHandle(windowManager_->FindTopLevel(className, title));
}

void X11Desktop::SetForegroundWindow(WindowHandle window) {
    if (Dpy() != nullptr && window != nullptr) windowManager_->Activate(WindowOf(window));
}

void X11Desktop::RunMessageLoop() {
    SetMainVisible(true);
    ActivateMainWindow();
    QApplication::exec();
}

// Work started by global input or a timer must not wait for Qt's next X event to go out.
void X11Desktop::EventHandled() { FlushQt(); }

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

Rect X11Desktop::VirtualScreen() { return display_ ? ScreenBounds(display_.get()) : Rect{}; }

void X11Desktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    if (!display_) return;
    const std::vector<Rect> all = MonitorBounds(display_.get());
    for (size_t i = 0; i < all.size(); ++i) {
        const Rect& b = all[i];
        const bool meets = b.Left < clip.Right && clip.Left < b.Right && b.Top < clip.Bottom && clip.Top < b.Bottom;
        if (meets && !callback(MonitorHandle(i + 1), b, dpi_)) break;
    }
}

MonitorHandle X11Desktop::MonitorFromPoint(Point pt) {
    if (!display_) return nullptr;
    const std::optional<size_t> nearest = NearestMonitor(MonitorBounds(display_.get()), pt);
    return nearest ? MonitorHandle(*nearest + 1) : nullptr;
}

Point X11Desktop::CursorPos() {
    Display* d = display_.get();
    if (d == nullptr) return {0, 0};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return {0, 0};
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

HookHandle X11Desktop::SetHook(HookKind kind) { return input_ ? input_->SetHook(kind) : nullptr; }

void X11Desktop::Unhook(HookHandle hook) {
    if (input_) input_->Unhook(hook);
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
    snapshot_ = std::make_unique<SnapshotWindow>(*this, display_.get(), width, height);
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
    Display* d = display_.get();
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

void X11Desktop::RunVersionDialog(TVersionForm&) {
    VersionDialog dialog(*this, main_.get(), dpi_);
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

ProcessHandle X11Desktop::ShellOpen(const std::string& path) {
    const QString opener = DesktopOpener();
    if (opener.isEmpty()) {
        std::fprintf(stderr, "lumivex: no xdg-open found to open %s\n", path.c_str());
        return nullptr;
    }
    qint64 pid = 0;
    // An absolute, clean path: the opener never takes it for an option or a relative name.
    const QString file = QDir::cleanPath(Ui(path));
    if (!QProcess::startDetached(opener, {file}, QString(), &pid) || pid <= 0) return nullptr;
    return ProcessHandle(static_cast<uintptr_t>(pid));
}

void X11Desktop::CloseProcessHandle(ProcessHandle) {
    // The handle is the opener's process id: it holds nothing to give back (the detached process
    // is nobody's child here).
}

void X11Desktop::PostCloseRequest(WindowHandle window) {
    if (display_ && window != nullptr) windowManager_->Close(WindowOf(window));
}

}  // namespace lumivex::x11
