#include "qt/QtDesktop.h"

#include <QClipboard>

#include <QDir>
#include <QMessageBox>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Events.h"
#include "core/IniFilePosix.h"
#include "core/Texts.h"
#include "qt/CoordUnit.h"
#include "qt/InstanceLock.h"
#include "qt/MainUnit.h"
#include "qt/QtSupport.h"
#include "qt/SettingDlg.h"
#include "qt/VersionDlg.h"

namespace lumivex::qt {

QtDesktop::QtDesktop(const char* programName) : programName_(programName) {
    qtArgv_[0] = programName_.data();
    qtArgv_[1] = nullptr;
}

QtDesktop::~QtDesktop() = default;

void QtDesktop::StartQt() {
    app_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
    QApplication::setApplicationName(QStringLiteral("lumivex"));
    QApplication::setQuitOnLastWindowClosed(false);
    // The error box's caption is the fixed application title (ShowError); windows carry their own.
    // Qt's own scaling is off (main), so the desktop's DPI is the only scale.
    QApplication::setFont(UiFont(layout::UiFontHeight(dpi_)));
    startTimer_ = std::make_unique<QTimer>();
    startTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(startTimer_.get(), &QTimer::timeout, [this] { Deliver(*this, MainEvent::StartTimer); });
}

// --- Process, single instance, errors ------------------------------------------------------------

InstanceLock QtDesktop::AcquireInstanceLock(const std::string& name) { return TakeLockFile(name); }

void QtDesktop::ReleaseInstanceLock(LockHandle lock) { ReleaseLockFile(lock); }

void QtDesktop::CloseInstanceLock(LockHandle lock) { CloseLockFile(lock); }

void QtDesktop::RunMessageLoop() {
    SetMainVisible(true);
    ActivateMainWindow();
    QApplication::exec();
}

void QtDesktop::ShowError(const std::string& message) { ShowErrorBox(message, {}); }

void QtDesktop::ShowErrorBox(const std::string& message, const std::string& detail) {
    QWidget* parent = main_ && main_->isVisible() ? main_.get() : nullptr;
    QMessageBox box(QMessageBox::Critical, Ui(text::ApplicationTitle), Ui(message), QMessageBox::Ok, parent);
    if (!detail.empty()) box.setInformativeText(Ui(detail));
    box.exec();
}

std::string QtDesktop::ExecutablePath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string QtDesktop::SettingsDirectory(const std::string&) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/lumivex/";
    return HomeFolder() + "/.config/lumivex/";
}

bool QtDesktop::ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) {
    return ReadIniFile(path, values);
}

void QtDesktop::WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) {
    WriteIniFile(path, values);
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
    if (enabled) startTimer_->start(intervalMs);
    else startTimer_->stop();
}

// --- Coordinate overlay ------------------------------------------------------------------------------

int QtDesktop::CreateCoordWindow(const layout::CoordMetrics& metrics) {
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
    SettingDialog dialog(*this, form, main_.get(), dpi_);
    dialog.exec();
}

void QtDesktop::RunVersionDialog(TVersionForm&) {
    VersionDialog dialog(*this, main_.get(), dpi_);
    dialog.exec();
}

// --- Help viewer -----------------------------------------------------------------------------------------

HelpKind QtDesktop::HelpDocument() { return HelpKind::Pages; }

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

ProcessHandle QtDesktop::ShellOpen(const std::string& path) {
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

void QtDesktop::CloseProcessHandle(ProcessHandle) {
    // The handle is the opener's process id: it holds nothing to give back (the detached process
    // is nobody's child here).
}

// --- Clipboard and cursor ---------------------------------------------------------------------------

const char* QtDesktop::LineBreak() { return "\n"; }

void QtDesktop::SetClipboardText(const std::string& text) {
    if (app_) QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void QtDesktop::MoveCursorTo(Point) {}

}  // namespace lumivex::qt
