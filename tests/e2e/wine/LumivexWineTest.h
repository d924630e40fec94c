// The fixture of the Wine tests: a fresh Xvfb and a fresh folder holding a copy of Lumivex.exe per
// test, the run's one Wine prefix, the probe, and helpers that act as a user would (XTest input).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "E2eHarness.h"
#include "core/Layout.h"
#include "core/Texts.h"
#include "WineSession.h"

namespace lumivex::wine {

namespace e2e = lumivex::e2e;

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

struct Overlay {
    Box rect;
    bool visible = false;
    std::string pos, size;  // the texts of Lpos and Lsize
    Box posLabel;
};

// The coordinate text of a point: "x, y".
std::string CoordText(int x, int y);

class LumivexWineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // wine Lumivex.exe from the test's folder (cwd: that folder unless given), with args.
    std::unique_ptr<e2e::Process> StartLumivex(const fs::path& cwd = {}, const std::vector<std::string>& args = {});
    // Waits for exactly one TMainForm "Lumivex" with the wanted visibility.
    std::optional<WinInfo> WaitMain(bool visible = true);
    // Waits for the one top-level window of the class (and title) to have the wanted visibility.
    std::optional<WinInfo> WaitWindow(const std::string& cls, const std::string& title, bool visible,
                                      std::chrono::milliseconds timeout = kTimeout);
    // Waits until no top-level window has the title.
    bool WaitGone(const std::string& title);
    // Started and shown: the main window of a fresh run.
    std::optional<WinInfo> StartAndWaitMain();

    // Screen point of a client point of a window (96-dpi layout units scaled).
    std::pair<int, int> ClientPoint(uintptr_t hwnd, int x, int y);
    void ClickClient(uintptr_t hwnd, int x, int y, unsigned button = 1);
    // Centre of a child control found by its window text.
    std::optional<ChildInfo> Control(uintptr_t parent, const std::string& text);
    void ClickControl(uintptr_t parent, const std::string& text);
    // Right-click on an empty spot of the main window, then the item's mnemonic key.
    void MenuCommand(uintptr_t main, unsigned long keysym);
    // Waits until typed keys reach the thread of the top-level window.
    bool WaitKeysGoTo(uintptr_t hwnd, std::chrono::milliseconds timeout = kTimeout);
    // After the help viewer opened: waits for it to take the activation, then clicks the main
    // window's caption until the keyboard is back there, so a menu's key reaches the menu.
    void TakeBackActivation(const WinInfo& main);
    // Waits for the popup menu to be open (or closed).
    bool WaitMenu(bool open);
    // Closes the main window with its exit item after the help viewer was opened; the run must
    // end with 0.
    void ExitAfterHelp(const WinInfo& main, e2e::Process& run);

    // Tracking has begun: snapshot and overlay visible.
    bool WaitTracking();
    // Tracking has ended: main window back, both tracking windows hidden.
    bool WaitIdle();

    // The overlay as the probe reads it: its window and its two labels (upper one first).
    std::optional<Overlay> ReadOverlay();
    // Waits until the overlay shows the position text at the height, as wide as its text plus the
    // margins; the label is as wide as the text in the UI font at the screen's DPI.
    std::optional<Overlay> WaitOverlayText(const std::string& pos, int height);
    // The same, and at that top-left corner. (Wine has been seen to report a window's rectangle
    // off by a previous place for a moment while its X window was already right.)
    std::optional<Overlay> WaitOverlayAt(const std::string& pos, int height, int left, int top);
    // Waits until the visible overlay shows the point.
    bool WaitOverlayTextIsAt(int x, int y);
    // A run in tracking: started, main window shown, start button clicked, tracking windows up.
    std::optional<WinInfo> StartTracking();

    e2e::Image Shot(const std::string& name);
    // A file for this test's logs in the artifact folder: "<Suite.Case>-<name>".
    fs::path ArtifactPath(const std::string& name) const;
    fs::path IniPath() const { return app_->Path() / "Lumivex.ini"; }
    void WriteIni(const std::string& text);
    std::string ReadFile(const fs::path& path) const;
    // A length of the 96-dpi design at the screen's DPI, to the nearest pixel (halves up), as the
    // program scales its layouts.
    int Scaled(int v) const { return ScaledAt(v, dpi_); }
    static int ScaledAt(int v, int dpi) { return (v * dpi + 48) / 96; }
    // The overlay at the screen's DPI: one line, two lines, the label margins, the font height.
    int Line() const { return Scaled(layout::CoordLineHeight); }
    int TwoLines() const { return 2 * Line(); }
    int Margin() const { return Scaled(layout::CoordLabelLeft) + Scaled(layout::CoordLabelRight); }
    int FontHeight() const { return Scaled(text::FontHeight); }
    int Offset(int v) const { return Scaled(v); }  // the display offset, kept in 96-dpi units

    std::unique_ptr<e2e::XServer> x_;
    std::unique_ptr<e2e::Input> input_;
    std::unique_ptr<e2e::TempDir> app_;
    std::unique_ptr<Probe> probe_;
    std::unique_ptr<e2e::Process> main_;  // the run StartAndWaitMain began
    int dpi_ = 96;
    int logCount_ = 0;
};

}  // namespace lumivex::wine
