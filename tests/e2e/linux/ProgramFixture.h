// One fresh Xvfb and one fresh lumivex per test, with a private HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR; helpers to drive the program as a user does and to look at its windows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "E2eHarness.h"
#include "HelpPageInk.h"
#include "OverlayText.h"

namespace lumivex::e2e {

std::string Coord(int x, int y);  // "x, y"

// The value of key in section of an INI text (names without regard to case); nullopt if absent.
std::optional<std::string> IniValue(const std::string& ini, const std::string& section, const std::string& key);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server (once per test); call before Launch when the default is not wanted.
    void StartServer(XServer::Options options = {});
    // extraEnv replaces or adds variables (an empty DISPLAY: no display); args go on the command
    // line; cwd empty: the test's own.
    std::unique_ptr<Process> Launch(const std::string& logName = "lumivex", const Process::Env& extraEnv = {},
                                    const std::vector<std::string>& args = {},
                                    const std::filesystem::path& cwd = {});
    // Launches the program and waits for its main window to be viewable.
    void LaunchAndWaitMain();

    ::Display* Dpy() const { return x_->Dpy(); }
    XServer& X() const { return *x_; }
    Input& In() { return *input_; }

    std::filesystem::path IniPath() const;
    void WriteIni(const std::string& content) const;
    std::string ReadIni() const;  // empty when there is no file

    // Windows of the program (0 when missing).
    ::Window Main() const;
    ::Window Overlay() const;
    ::Window Snapshot() const;
    bool MainViewable() const;
    bool TrackingVisible() const;  // overlay and snapshot both viewable

    // A real click at the centre of BTNstart.
    void ClickStartButton();
    // Right-click on the main window; returns the popup menu once it holds the keyboard (0 if no
    // menu did within the timeout).
    ::Window OpenPopupMenu(std::chrono::milliseconds timeout = kDefaultTimeout);
    // A menu command by its letter; returns once the menu has gone. A right-click that comes while
    // a menu or dialog closed just before is still being taken down can be swallowed: click again
    // until the menu shows.
    void Command(unsigned long keysym);
    // Opens the menu and clicks its first or its last item.
    void ClickMenuItem(bool first);
    // Opens the menu and presses the item's mnemonic letter.
    void MenuMnemonic(unsigned long keysym);
    // Waits for snapshot and overlay to be viewable (and the main window hidden).
    void WaitTracking();
    // Esc, then waits for the main window to be back and overlay and snapshot hidden.
    void EscAndWaitIdle();
    // Moves the pointer and waits for the overlay to reach the expected geometry; returns the last
    // geometry seen.
    Geometry MoveAndWaitOverlay(int x, int y, const std::function<bool(const Geometry&)>& expected);
    Geometry OverlayGeometry() const;
    // Closes the main window as a close box does; returns the exit code.
    std::optional<int> CloseMainAndWait();

    // Saves a screenshot of the whole screen as an artifact named after the test and tag.
    std::filesystem::path Shot(const std::string& tag);

    // Covers area with a window of another colour and takes it away again, so that whatever lies
    // beneath must paint itself anew: a window that does not paint keeps the cover's colour.
    void ExposeArea(Geometry area);

    // A test window that lives until the end of the test (closed before the server goes).
    TestWindow& AddWindow(Geometry g, uint32_t rgb);

    std::unique_ptr<XServer> x_;
    std::unique_ptr<Input> input_;
    std::vector<std::unique_ptr<TestWindow>> windows_;
    std::unique_ptr<TempDir> home_;
    std::unique_ptr<Process> app_;
    std::filesystem::path program_ = LUMIVEX_PROGRAM;  // what Launch starts
};

}  // namespace lumivex::e2e
