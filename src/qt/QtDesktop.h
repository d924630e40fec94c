// What both Linux desktops (X11 and Wayland) carry out the same way, with Qt and POSIX alone: the
// instance lock, the settings file and its folder, the error box, the main window, the dialogs, the
// start timer, the overlay's widget and the help viewer window. A desktop derives from it and adds what
// its window system alone can do (monitors, capture, input, other programs' windows).
#pragma once

#include <QApplication>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "core/Desktop.h"

namespace lumivex::qt {

class MainWindow;
class CoordWindow;
class HelpWindow;
class HandOverListener;

class QtDesktop : public Desktop {
    // Qt sees only the program's name: no argument of the command line reaches it. First: they
    // outlive the application object that points at them.
    std::string programName_;
    int qtArgc_ = 1;
    char* qtArgv_[2];

public:
    // Touches no window system: InitializeApplication connects.
    explicit QtDesktop(const char* programName);
    ~QtDesktop() override;

    // The lock, and beside it the hand-over socket of later starts (posix/HandOver.h): its owner
    // listens there once Qt runs; a later --start asks it to start tracking.
    InstanceLock AcquireInstanceLock(const std::string& name) override;
    bool HandOverStart() override;
    void PostStartRequest() override;
    void ReleaseInstanceLock(LockHandle lock) override;
    void CloseInstanceLock(LockHandle lock) override;
    void RunMessageLoop() override;
    void ShowError(const std::string& message) override;
    std::string ExecutablePath() override;
    const char* PathSeparators() override;
    std::string SettingsDirectory(const std::string& exeDir) override;
    bool ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) override;
    void WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) override;

    void CreateMainWindow() override;
    void SetMainVisible(bool visible) override;
    void ActivateMainWindow() override;
    Point MainWindowPos() override;
    void SetMainWindowPos(Point pos) override;
    void CloseMainWindow() override;
    void SetStartTimer(bool enabled, int intervalMs) override;

    const char* LineBreak() override;
    // Qt's clipboard (the CLIPBOARD selection on X), served by this process while it runs.
    void SetClipboardText(const std::string& text) override;
    // Plain Qt cannot move the pointer everywhere: nothing here; a desktop that can overrides it.
    void MoveCursorTo(Point pt) override;

    int CreateCoordWindow(const layout::CoordMetrics& metrics) override;
    int SetCoordDpi(const layout::CoordMetrics& metrics) override;
    void DestroyCoordWindow() override;
    int SetCoordPosText(const std::string& text) override;
    void SetCoordSizeText(const std::string& text) override;

    void RunSettingDialog(TSettingForm& dialog) override;
    void RunVersionDialog(TVersionForm& dialog) override;

    std::string HelpDocument() override;
    WindowHandle FindHelpViewer() override;
    ProcessHandle OpenHelpViewer(const std::string& path) override;
    void CloseHelpViewer(WindowHandle viewer) override;

protected:
    // Makes the application object with the UI font of dpi_, the start timer, and (lock owned) the
    // hand-over listener. Once, from the derived InitializeApplication after it has reached its
    // window system.
    void StartQt();
    // A later start's launch activation token (a plain second start on Wayland); nothing elsewhere.
    virtual void HandOverToken(const std::string&) {}
    // The error box with an optional detail line under the core's message.
    void ShowErrorBox(const std::string& message, const std::string& detail);

    int dpi_ = 96;  // the desktop's DPI: every window is laid out at it
    // The hand-over socket beside the lock (empty when no private folder can be had), and whether
    // another copy holds the lock.
    std::string handOverPath_;
    bool runningElsewhere_ = false;
    std::unique_ptr<QApplication> app_;
    // After app_: destroyed before it.
    std::unique_ptr<HandOverListener> handOver_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<CoordWindow> coord_;

private:
    // The help viewer: made at each opening, kept (hidden once closed) until the next or the end.
    std::unique_ptr<HelpWindow> help_;
    std::unique_ptr<QTimer> startTimer_;
};

}  // namespace lumivex::qt
