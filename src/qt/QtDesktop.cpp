/*
 * Carries the core's calls out on Qt and POSIX, and sends timer ticks and start requests back to
 * the core through Deliver. AcquireInstanceLock has to run before StartQt for later starts to be
 * heard, because StartQt reads the lock's result and the socket path to decide whether to listen.
 * The windows sit in owning pointers that can be empty, so most calls on them test first and fall
 * back to zero or to doing nothing. RunMessageLoop shows the main window and then blocks until the
 * application is told to quit.
 */
#include "qt/QtDesktop.h"

#include <QClipboard>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/Events.h"
#include "core/Texts.h"
#include "posix/HandOver.h"
#include "posix/IniFile.h"
#include "posix/InstanceLock.h"
#include "qt/CoordWindow.h"
#include "qt/HandOverListener.h"
#include "qt/HelpViewer.h"
#include "qt/MainWindow.h"
#include "qt/QtSupport.h"
#include "qt/SettingDialog.h"
#include "qt/VersionDialog.h"

namespace lumivex::qt {

namespace {
// The manual's contents file where resources/ installs the pages: share/ beside the program's
// bin/, relative to the program's folder. The install checks read this line.
constexpr const char* HelpContentsFile = "../share/lumivex/help/Lumivex.hhc";
}  // namespace

QtDesktop::QtDesktop(const char* programName) : programName_(programName) {
    // Qt wants writable char pointers, so it gets the buffer of the member copy; the pointer holds
    // only as long as programName_ is not changed.
    qtArgv_[0] = programName_.data();
    // The closing null that an argv carries after its qtArgc_ entries.
    qtArgv_[1] = nullptr;
}

// Defined here, not in the header, because the owning pointers there hold types that are only
// declared; deleting them needs the full classes included above.
QtDesktop::~QtDesktop() = default;

void QtDesktop::StartQt() {
    app_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
    QApplication::setApplicationName(QStringLiteral("lumivex"));
    // With Qt's default, closing the last visible window can end the loop although the main window
    // is merely hidden. Here the loop goes on until it is ended explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
    // The error box's caption is the fixed application title (ShowError); windows carry their own.
    // Qt's own scaling is off (main), so the desktop's DPI is the only scale.
    QApplication::setFont(UiFont(layout::UiFontHeight(dpi_)));
    startTimer_ = std::make_unique<QTimer>();
    // Qt's default coarse timer may miss the interval by about five percent.
    startTimer_->setTimerType(Qt::PreciseTimer);
    // The timer is not single-shot, so the event comes again at each interval until SetStartTimer
    // stops it.
    QObject::connect(startTimer_.get(), &QTimer::timeout, [this] { Deliver(*this, MainEvent::StartTimer); });
    // Only the lock's owner listens. The path is empty until AcquireInstanceLock has run, and
    // stays so when no private folder can be had.
    if (!runningElsewhere_ && !handOverPath_.empty()) {
        std::string why;
        handOver_ = HandOverListener::Create(
            handOverPath_, [this](const std::string& token) { HandOverToken(token); },
            [this] {
                // Starts as a refusal: a request the core leaves unanswered is reported as not
                // taken. The value is read as soon as Deliver returns, so the core has to write it
                // within that call.
                bool taken = false;
                Deliver(*this, StartRequestEvent{&taken});
                return taken;
            },
            why);
        // Not fatal: this copy runs on without a listener, and only the reason is printed.
        if (!handOver_) std::fprintf(stderr, "lumivex: later starts cannot reach this copy: %s\n", why.c_str());
    }
}

// --- Process, single instance, errors ------------------------------------------------------------

InstanceLock QtDesktop::AcquireInstanceLock(const std::string& name) {
    const InstanceLock lock = posix::TakeLockFile(name);
    // Any state but Owned counts as held elsewhere, whatever the cause, and then StartQt opens no
    // listener.
    runningElsewhere_ = lock.state != LockState::Owned;
    handOverPath_ = posix::InstanceFilePath(name, ".sock");
    return lock;
}

// False when this copy owns the lock, when there is no socket path or when sending fails, so the
// caller can tell that the start was not handed over.
bool QtDesktop::HandOverStart() {
    return runningElsewhere_ && !handOverPath_.empty() && posix::SendStartRequest(handOverPath_);
}

// Call after StartQt: app_ is the context object the queued call is posted to. The event carries
// no answer pointer, since no other process is waiting for the result.
void QtDesktop::PostStartRequest() {
    // Queued: taken by the loop once RunMessageLoop has shown the main window.
    QMetaObject::invokeMethod(app_.get(), [this] { Deliver(*this, StartRequestEvent{}); }, Qt::QueuedConnection);
}

void QtDesktop::ReleaseInstanceLock(LockHandle lock) { posix::ReleaseLockFile(lock); }

void QtDesktop::CloseInstanceLock(LockHandle lock) { posix::CloseLockFile(lock); }

void QtDesktop::RunMessageLoop() {
    SetMainVisible(true);
    ActivateMainWindow();
    QApplication::exec();
}

void QtDesktop::ShowError(const std::string& message) { ShowErrorBox(message, {}); }

// Blocks in a loop of its own until the box is dismissed. As a widget it needs the application
// object from StartQt.
void QtDesktop::ShowErrorBox(const std::string& message, const std::string& detail) {
    // A hidden main window is not used as parent; the box then stands on its own.
    QWidget* parent = main_ && main_->isVisible() ? main_.get() : nullptr;
    QMessageBox box(QMessageBox::Critical, Ui(text::ApplicationTitle), Ui(message), QMessageBox::Ok, parent);
    if (!detail.empty()) box.setInformativeText(Ui(detail));
    box.exec();
}

const char* QtDesktop::PathSeparators() { return "/"; }

std::string QtDesktop::ExecutablePath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink returns a count and writes no terminator, so the string is built from the count.
    // Failure (-1) gives an empty path.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string QtDesktop::SettingsDirectory(const std::string&) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute value counts, as the XDG rules ask: /data/cfg gives /data/cfg/lumivex/,
    // while unset, empty or relative values fall through to .config in the home folder.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/lumivex/";
    return posix::HomeFolder() + "/.config/lumivex/";
}

bool QtDesktop::ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) {
    return posix::ReadIniFile(path, values);
}

void QtDesktop::WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) {
    posix::WriteIniFile(path, values);
}

// --- Main window ----------------------------------------------------------------------------------

void QtDesktop::CreateMainWindow() { main_ = std::make_unique<MainWindow>(*this, dpi_); }

void QtDesktop::SetMainVisible(bool visible) {
    if (!main_) return;
    if (visible) {
        main_->show();
        main_->raise();
    } else {
        main_->hide();
    }
}

void QtDesktop::ActivateMainWindow() {
    if (!main_) return;
    main_->activateWindow();
    // The start button answers Enter only while it has the focus, so bringing the window forward
    // also makes Enter work at once.
    main_->BTNstart->setFocus();
}

Point QtDesktop::MainWindowPos() {
    if (!main_) return {0, 0};
    const QPoint p = main_->OuterPos();
    return {p.x(), p.y()};
}

void QtDesktop::SetMainWindowPos(Point pos) {
    if (main_) main_->SetOuterPos(QPoint(pos.X, pos.Y));
}

void QtDesktop::CloseMainWindow() {
    if (main_) main_->close();
}

void QtDesktop::SetStartTimer(bool enabled, int intervalMs) {
    if (!startTimer_) return;
    // Starting a running timer restarts it with the new interval.
    if (enabled) startTimer_->start(intervalMs);
    else startTimer_->stop();
}

// --- Coordinate overlay ------------------------------------------------------------------------------

int QtDesktop::CreateCoordWindow(const layout::CoordMetrics& metrics) {
    // An overlay that already exists is destroyed by this assignment, after the new one has been
    // built.
    coord_ = std::make_unique<CoordWindow>(*this, metrics);
    return coord_->SetPosText(text::CoordDesignPosText);
}

int QtDesktop::SetCoordDpi(const layout::CoordMetrics& metrics) { return coord_ ? coord_->SetMetrics(metrics) : 0; }

void QtDesktop::DestroyCoordWindow() { coord_.reset(); }

int QtDesktop::SetCoordPosText(const std::string& text) { return coord_ ? coord_->SetPosText(text) : 0; }

void QtDesktop::SetCoordSizeText(const std::string& text) {
    if (coord_) coord_->SetSizeText(text);
}

// --- Dialogs -------------------------------------------------------------------------------------------

void QtDesktop::RunSettingDialog(TSettingForm& form) {
    // The dialog lives on the stack and exec blocks until it ends. Its result code is dropped
    // because the dialog itself tells the core what was chosen.
    SettingDialog dialog(*this, form, main_.get(), dpi_);
    dialog.exec();
}

void QtDesktop::RunVersionDialog(TVersionForm&) {
    VersionDialog dialog(*this, main_.get(), dpi_);
    dialog.exec();
}

// --- Help viewer -----------------------------------------------------------------------------------------

std::string QtDesktop::HelpDocument() { return HelpContentsFile; }

// The viewer is this program's own window: open while it is shown, minimised included.
WindowHandle QtDesktop::FindHelpViewer() {
    // A closed viewer is still allocated but hidden, so visibility and not the pointer decides.
    if (!help_ || !help_->isVisible()) return nullptr;
    return WindowHandle(reinterpret_cast<uintptr_t>(help_.get()));
}

// The viewer runs in this process: its window stands for the process a shell would have started.
ProcessHandle QtDesktop::OpenHelpViewer(const std::string& path) {
    // Replacing the old window destroys it, so handles given out for it must not be used as
    // pointers.
    help_ = std::make_unique<HelpWindow>(path, dpi_);
    help_->show();
    // The object's address is the handle's value, as in FindHelpViewer, which lets CloseHelpViewer
    // compare the two.
    return ProcessHandle(reinterpret_cast<uintptr_t>(help_.get()));
}

void QtDesktop::CloseHelpViewer(WindowHandle viewer) {
    // A handle that is not the current viewer's is ignored. Closing only hides the window; the
    // object stays.
    if (help_ && viewer == WindowHandle(reinterpret_cast<uintptr_t>(help_.get()))) help_->close();
}

// --- Clipboard and cursor ---------------------------------------------------------------------------

const char* QtDesktop::LineBreak() { return "\n"; }

void QtDesktop::SetClipboardText(const std::string& text) {
    if (app_) QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void QtDesktop::MoveCursorTo(Point) {}

}  // namespace lumivex::qt
