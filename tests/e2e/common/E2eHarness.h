// End-to-end test harness: a private Xvfb, child processes, window lookup, XTest input and root
// pixels. Shared by the Linux and the Wine end-to-end tests. Everything observes from outside,
// through the X server, as a user (or a window manager) would.
//
// Waits poll with generous timeouts; nothing here measures time for an assertion.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace lumivex::e2e {

using namespace std::chrono_literals;

// Generous default for every wait: a loaded 2-core machine can be slow to start Qt or Wine.
inline constexpr std::chrono::milliseconds kDefaultTimeout = 20s;

// Polls cond every `poll` until it holds or the timeout passes; returns its last value.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kDefaultTimeout,
               std::chrono::milliseconds poll = 20ms);

// Folder for screenshots and logs of failed runs (created on demand).
std::filesystem::path ArtifactDir();
// A name safe for a file from the running test, e.g. "Suite.Case" -> "Suite_Case".
std::string SafeFileName(std::string name);

// A private temporary folder, removed with its content on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "lumivex-e2e");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};
std::string ToString(const Geometry& g);
inline void PrintTo(const Geometry& g, std::ostream* os) { *os << ToString(g); }

struct Monitor {
    std::string name;
    Geometry bounds;
};

// A fresh Xvfb on a free display number (-displayfd), -noreset, one screen of the given size,
// optionally split into monitors (XRRSetMonitor), with this process connected to it.
class XServer {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        // Empty: the server's own single monitor. Otherwise exactly these, in this order.
        std::vector<Monitor> monitors;
        // More server arguments, e.g. {"-extension", "RECORD"} to run without an extension.
        std::vector<std::string> extraArgs;
    };
    // LEFT 1280x800+0+0 and RIGHT 1024x768+1280+0 on a 2304x800 screen.
    static Options TwoMonitors();

    explicit XServer(Options options);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& DisplayName() const { return name_; }  // ":N"
    ::Display* Dpy() const { return dpy_; }
    ::Window Root() const;
    int Width() const { return options_.width; }
    int Height() const { return options_.height; }
    // The monitors as the server reports them now (XRRGetMonitors).
    std::vector<Monitor> Monitors() const;

private:
    Options options_;
    pid_t pid_ = -1;
    std::string name_;
    ::Display* dpy_ = nullptr;
};

// A child process in its own process group, stdout and stderr into a log file. The environment is
// this process's own with the given variables replaced or added. Destruction ends the whole group
// (SIGTERM, then SIGKILL) and reaps it.
class Process {
public:
    using Env = std::vector<std::pair<std::string, std::string>>;
    Process(const std::string& program, const std::vector<std::string>& args, const Env& env,
            const std::filesystem::path& log, const std::filesystem::path& cwd = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Exit code (0..255) or 128 + signal; nullopt if still running after the timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = kDefaultTimeout);
    // Ends the process group (SIGTERM, grace, SIGKILL) and reaps the child.
    void Kill();
    const std::filesystem::path& Log() const { return log_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

// ---- Windows -------------------------------------------------------------------------------

// Installs (once) an Xlib error handler that records errors instead of exiting: windows may vanish
// between a lookup and a query.
void InstallTolerantErrorHandler();

std::vector<::Window> TopLevelWindows(::Display* dpy);  // root's children, bottom to top
std::string WindowClass(::Display* dpy, ::Window w);     // WM_CLASS res_class
std::string WindowInstance(::Display* dpy, ::Window w);  // WM_CLASS res_name
std::string WindowTitle(::Display* dpy, ::Window w);     // _NET_WM_NAME (UTF-8), else WM_NAME
bool WindowExists(::Display* dpy, ::Window w);
bool WindowViewable(::Display* dpy, ::Window w);  // map state IsViewable
bool IsOverrideRedirect(::Display* dpy, ::Window w);
// Position in root coordinates (of the window's origin inside any border) and size.
Geometry RootGeometry(::Display* dpy, ::Window w);
// Top-level windows (root children, and one level below for reparenting window managers)
// matching class and/or title; nullptr/empty means "any". Mapped or not. Bottom to top.
std::vector<::Window> FindWindows(::Display* dpy, const char* cls, const char* title);
::Window FindWindow(::Display* dpy, const char* cls, const char* title);  // topmost match or 0
// Waits for a match (optionally viewable); 0 on timeout.
::Window WaitForWindow(::Display* dpy, const char* cls, const char* title, bool viewable = true,
                       std::chrono::milliseconds timeout = kDefaultTimeout);
// Index of w in the root's stacking order (bottom = 0), or -1.
int StackingIndex(::Display* dpy, ::Window w);
// The window that has the input focus, or one of its ancestors below the root: true if the
// focus is w or inside w.
bool HasFocus(::Display* dpy, ::Window w);
// Sends a WM_DELETE_WINDOW client message, as a window manager's close box does.
void SendDeleteWindow(::Display* dpy, ::Window w);

// A plain Xlib window of the test's own on its own connection: a colour, and the key, button
// and focus events it receives.
class TestWindow {
public:
    TestWindow(const std::string& display, Geometry g, uint32_t rgb, bool overrideRedirect = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    ::Window Id() const { return win_; }
    ::Display* Dpy() const { return dpy_; }
    void Map();        // and waits until viewable
    void Raise();
    void Focus();      // XSetInputFocus on it
    void SetColour(uint32_t rgb);  // background + clear: a new colour on screen at once

    struct Event {
        int type;        // KeyPress, KeyRelease, ButtonPress, ButtonRelease
        unsigned long keysym;  // for keys
        unsigned button;       // for buttons
        int x, y;              // root coordinates
    };
    // Collects the events that arrived so far.
    std::vector<Event> Drain();
    // Drains until an event matching pred arrived (events collected meanwhile are kept).
    bool WaitForEvent(const std::function<bool(const Event&)>& pred,
                      std::chrono::milliseconds timeout = kDefaultTimeout);
    const std::vector<Event>& Seen() const { return seen_; }

private:
    ::Display* dpy_ = nullptr;
    ::Window win_ = 0;
    std::vector<Event> seen_;
};

// Records the top-level windows that get mapped from its construction on (MapNotify on the root,
// on a connection of its own), e.g. to prove that a process showed no window at all.
class MapWatcher {
public:
    explicit MapWatcher(const std::string& display);
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;
    std::vector<::Window> Mapped();  // all mapped so far, in order

private:
    ::Display* dpy_ = nullptr;
    std::vector<::Window> mapped_;
};

// A window manager of the test's own, on its own connection and thread: it maps and configures
// what clients ask, keeps _NET_CLIENT_LIST, announces EWMH activation, and records every
// _NET_ACTIVE_WINDOW request (carrying it out as window managers do: a minimised window is
// restored, then raised and focused). Iconify() minimises a window as a taskbar button would.
class RecordingWindowManager {
public:
    explicit RecordingWindowManager(const std::string& display);
    ~RecordingWindowManager();
    RecordingWindowManager(const RecordingWindowManager&) = delete;
    RecordingWindowManager& operator=(const RecordingWindowManager&) = delete;

    std::vector<::Window> ActivationRequests();  // in order, since construction or Clear()
    void Clear();
    // Unmaps w and marks it iconic (WM_STATE and _NET_WM_STATE_HIDDEN); waits until done.
    void Iconify(::Window w);
    bool Iconic(::Window w);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ---- Input (XTest) ---------------------------------------------------------------------------

// Real input through XTest: each call syncs with the server and lets the clients see it.
class Input {
public:
    explicit Input(::Display* dpy, std::chrono::milliseconds settle = 40ms) : dpy_(dpy), settle_(settle) {}
    void MoveTo(int x, int y);
    void ButtonDown(unsigned button = 1);
    void ButtonUp(unsigned button = 1);
    void Click(int x, int y, unsigned button = 1);
    void KeyDown(unsigned long keysym);
    void KeyUp(unsigned long keysym);
    void Key(unsigned long keysym);  // down and up
    // Holds the modifiers (in order), taps the key, releases them in reverse.
    void Chord(const std::vector<unsigned long>& modifiers, unsigned long keysym);
    std::pair<int, int> Pointer();  // root position now

private:
    void Settle();
    ::Display* dpy_;
    std::chrono::milliseconds settle_;
};

// ---- Pixels --------------------------------------------------------------------------------

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    static Rgb From(uint32_t rgb) {
        return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    }
    uint32_t Value() const { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }
    Rgb Inverted() const { return {static_cast<uint8_t>(255 - r), static_cast<uint8_t>(255 - g), static_cast<uint8_t>(255 - b)}; }
};
std::string ToString(const Rgb& c);
inline void PrintTo(const Rgb& c, std::ostream* os) { *os << ToString(c); }

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row-major
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    Rgb& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    Image Crop(const Geometry& g) const;  // g within the image
};

// The screen as it shows now (XGetImage of the root), the whole root or a region of it.
Image GrabRoot(::Display* dpy);
Image GrabRoot(::Display* dpy, const Geometry& region);

bool SavePng(const Image& image, const std::filesystem::path& path);
bool SavePpm(const Image& image, const std::filesystem::path& path);
// Saves into ArtifactDir()/<name>.png and returns the path.
std::filesystem::path SaveArtifact(const Image& image, const std::string& name);
// Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what the tests compare with); nullopt otherwise.
std::optional<Image> LoadPng(const std::filesystem::path& path);

// Number of pixels in g (image coordinates) whose colour differs from c by more than tolerance in
// some channel.
int CountNot(const Image& image, const Geometry& g, Rgb c, int tolerance = 0);
// Number of positions where a and b (same size) differ by more than tolerance in some channel.
int CountDifferent(const Image& a, const Image& b, int tolerance = 0);
// Bounding box of the pixels in g that differ from the background colour (text ink), in image
// coordinates; width 0 when there is none.
Geometry InkBounds(const Image& image, const Geometry& g, Rgb background, int tolerance = 0);

}  // namespace lumivex::e2e
