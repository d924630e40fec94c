// Running Windows programs under Wine for the end-to-end tests: one Wine prefix for the whole run,
// child processes with their own environment and working directory, and the probe that reports
// what the Win32 side sees (tests/e2e/wine/probe).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

using Env = std::vector<std::pair<std::string, std::string>>;
// The environment for a Wine program of this run on the given display.
Env WineEnv(const fs::path& prefix, const std::string& display);

// A child process started without a shell; optionally with pipes to its stdin and stdout.
class Child {
public:
    Child(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd, bool pipes,
          const fs::path& log = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Exit status (0..255, or 128 + signal); nullopt while it still runs after the timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = kTimeout);
    bool WriteLine(const std::string& line);
    // The next line of its stdout; nullopt on end of file or timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kTimeout);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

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
    Probe(const fs::path& prefix, const std::string& display, const fs::path& log);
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
    uintptr_t Find(const std::string& cls, const std::string& title);  // cls "" = any class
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

private:
    Child child_;
    bool ready_ = false;
};

}  // namespace lumivex::wine
