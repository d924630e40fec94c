// Running Windows programs under Wine for the end-to-end tests: one Wine prefix for the whole run,
// how its programs are started, and the probe that reports what the Win32 side sees
// (tests/e2e/wine/probe).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "E2eHarness.h"

namespace lumivex::wine {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline constexpr std::chrono::milliseconds kTimeout = 20s;

// Folder holding Lumivex.exe, lumivex_probe.exe and Lumivex.chm (LUMIVEX_WINDOWS_BIN_DIR in the
// environment wins over the folder the build passed in).
fs::path WindowsBinDir();
fs::path LumivexExe();
fs::path ProbeExe();
fs::path HelpFile();

// The screen density the tests run at: LUMIVEX_WINE_DPI, else 96.
int WantedDpi();
// The prefix of this run: LUMIVEX_WINE_PREFIX when the caller prepared one, else one made (and
// later removed) by this process at WantedDpi(). Made with LANG=ja_JP.UTF-8, so the ANSI code
// page is 932.
const fs::path& Prefix();
// Makes a fresh prefix in dir (wineboot -i on a private Xvfb) whose screen has the given pixels
// per inch (LogPixels); true on success.
bool PreparePrefix(const fs::path& dir, int dpi = 96);
// Ends every Wine process of the prefix and waits for the wineserver to go.
void KillWineServer(const fs::path& prefix);

using Env = e2e::Env;
// The environment for a Wine program of this run on the given display.
Env WineEnv(const fs::path& prefix, const std::string& display);
// How a Wine program of this run is started: that environment; ended by its pid alone, since the
// services it starts belong to the prefix (KillWineServer ends them).
e2e::Process::Options WineProgram(const std::string& display, const fs::path& cwd = {}, const fs::path& log = {});

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Box&) const = default;
};
std::string ToString(const Box& b);

struct WinInfo {
    uintptr_t hwnd = 0;
    std::string cls, title;
    bool visible = false, topmost = false, enabled = false;
    Box rect;
    uintptr_t owner = 0;
    unsigned pid = 0;
};
struct ChildInfo {
    uintptr_t hwnd = 0;
    std::string cls, text;
    Box rect;
    bool visible = false;
    unsigned long style = 0;
    uintptr_t parent = 0;
};

// lumivex_probe.exe, running in the prefix on the test's display.
class Probe {
public:
    // In the run's prefix, on the display; its stderr into log.
    Probe(const std::string& display, const fs::path& log);
    ~Probe();
    bool Ready() const { return ready_; }
    // Sends one command and returns the lines of its answer.
    std::vector<std::string> Ask(const std::string& command);

    std::vector<WinInfo> TopLevel();
    std::vector<WinInfo> TopLevel(const std::string& cls, const std::string& title = {});
    std::optional<WinInfo> Window(uintptr_t hwnd);
    std::optional<WinInfo> Foreground();
    std::vector<ChildInfo> Children(uintptr_t hwnd);
    Box ClientRect(uintptr_t hwnd);
    int Dpi();
    // WM_DPICHANGED to a window of another program, with the DPI and the suggested rectangle.
    bool DpiChanged(uintptr_t hwnd, int dpi, Box suggested);
    int TextWidth(int height, const std::string& text);  // in Tahoma of that character height
    // A window of the probe showing the text as a label draws it, in Tahoma of that height.
    uintptr_t TextWindow(Box where, int height, const std::string& text);
    void Destroy(uintptr_t hwnd);  // a window of the probe
    uintptr_t ColourWindow(Box where, uint32_t rgb);
    void SetColour(uintptr_t hwnd, uint32_t rgb);
    uintptr_t KeyWindow(Box where);
    std::vector<unsigned> Keys(uintptr_t hwnd);
    void Activate(uintptr_t hwnd);
    // Sends the window the message registered under `name` with wParam and lParam; its answer,
    // nullopt when none came.
    std::optional<long long> SendRegistered(uintptr_t hwnd, const std::string& name, unsigned long long wParam,
                                            long long lParam);
    // A button is held down (by the mouse or the space bar).
    bool Pushed(uintptr_t button);
    // The window that holds the mouse in the thread of a window (SetCapture); 0 for none.
    uintptr_t Capture(uintptr_t window);
    // The clipboard's Unicode text with CR and LF written as \r and \n; "none" without text.
    std::string Clipboard();
    // GetCursorPos.
    std::pair<int, int> Cursor();
    // A window of the probe takes the clipboard (its text rendered only when asked) and its
    // thread stops answering messages: anyone emptying the clipboard waits on it. Its hwnd, 0 if
    // it could not.
    uintptr_t HangClipboard();
    // That thread answers again; asked, it renders "probe".
    void AnswerClipboard();
    // A low-level keyboard hook of the probe's own records key-downs from now on: a program that
    // hooks the keyboard later comes before it in the chain, so it sees what that one passed on.
    void WatchKeys();
    std::vector<unsigned> WatchedKeys();

private:
    e2e::Process child_;
    bool ready_ = false;
};

}  // namespace lumivex::wine
