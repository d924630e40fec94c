#include "WineSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace lumivex::wine {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// A private Xvfb for preparing the prefix; returns its pid and display name.
std::pair<pid_t, std::string> StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return {-1, {}};
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv{"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return {-1, {}};
    }
    std::string number;
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return {pid, ":" + number};
}

void StopPid(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

int RunAndWait(const std::vector<std::string>& argv, const Env& env) {
    Child c(argv, env, fs::current_path(), false);
    auto status = c.WaitExit(120s);
    return status ? *status : -1;
}

struct OwnPrefix {
    fs::path dir;
    bool owned = false;
    ~OwnPrefix() {
        if (!owned) return;
        KillWineServer(dir);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

fs::path WindowsBinDir() { return EnvOr("LUMIVEX_WINDOWS_BIN_DIR", LUMIVEX_WINDOWS_BIN_DIR_DEFAULT); }
fs::path LumivexExe() { return WindowsBinDir() / "Lumivex.exe"; }
fs::path ProbeExe() { return WindowsBinDir() / "lumivex_probe.exe"; }
fs::path HelpFile() { return WindowsBinDir() / "Lumivex.chm"; }

Env WineEnv(const fs::path& prefix, const std::string& display) {
    return {{"WINEPREFIX", prefix.string()}, {"DISPLAY", display},   {"LANG", "ja_JP.UTF-8"},
            {"LC_ALL", "ja_JP.UTF-8"},       {"WINEDEBUG", "-all"},  {"WINEARCH", "win64"}};
}

// Debian's fonts-wine.
constexpr const char* kWineFontDir = "/usr/share/wine/fonts";

bool PreparePrefix(const fs::path& dir, int dpi) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    auto [xvfb, display] = StartXvfb();
    if (xvfb <= 0) return false;
    const Env env = WineEnv(dir, display);
    int rc = RunAndWait({"wineboot", "-i"}, env);
    if (rc == 0) {
        // As on a Japanese system: a proportional UI face behind Tahoma's Japanese glyphs.
        rc = RunAndWait({"wine", "reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", "MS UI Gothic", "/t",
                         "REG_SZ", "/d", "IPAPGothic", "/f"},
                        env);
    }
    if (rc == 0) {
        // No window manager runs here: Wine then draws captions itself and does not wait for one
        // on every hide.
        rc = RunAndWait({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                         "/d", "N", "/f"},
                        env);
    }
    if (rc == 0) {
        // The faces a Windows system has: Tahoma (the layouts' UI face) and Marlett (the caption
        // buttons' glyphs), from Wine's own fonts. This Wine loads fonts only from the system's
        // font folders and the prefix's Fonts folder, so they go there.
        const fs::path fonts = dir / "drive_c" / "windows" / "Fonts";
        fs::create_directories(fonts, ec);
        for (const char* face : {"tahoma.ttf", "tahomabd.ttf", "marlett.ttf"}) {
            fs::copy_file(fs::path(kWineFontDir) / face, fonts / face, fs::copy_options::overwrite_existing, ec);
            if (ec) rc = 1;
        }
    }
    if (rc == 0 && dpi != 96) {
        // The screen's pixels per inch, taken by every program started afterwards.
        rc = RunAndWait({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                         "/d", std::to_string(dpi), "/f"},
                        env);
    }
    KillWineServer(dir);
    StopPid(xvfb);
    return rc == 0 && fs::exists(dir / "system.reg");
}

void KillWineServer(const fs::path& prefix) {
    Env env{{"WINEPREFIX", prefix.string()}};
    RunAndWait({"wineserver", "-k"}, env);
    RunAndWait({"wineserver", "-w"}, env);
}

int WantedDpi() {
    const int dpi = std::atoi(EnvOr("LUMIVEX_WINE_DPI", "96").c_str());
    return dpi > 0 ? dpi : 96;
}

const fs::path& Prefix() {
    static OwnPrefix prefix = [] {
        OwnPrefix p;
        std::string given = EnvOr("LUMIVEX_WINE_PREFIX", "");
        if (!given.empty() && fs::exists(fs::path(given) / "system.reg")) {
            p.dir = given;
            return p;
        }
        char tmpl[] = "/tmp/lumivex-wine-XXXXXX";
        p.dir = mkdtemp(tmpl);
        p.owned = true;
        PreparePrefix(p.dir, WantedDpi());
        return p;
    }();
    return prefix.dir;
}

// ---- Child --------------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd, bool pipes,
             const fs::path& log) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        std::string key = s.substr(0, s.find('='));
        bool replaced = false;
        for (auto& [k, v] : env) replaced = replaced || k == key;
        if (!replaced) envStrings.push_back(s);
    }
    for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (pipes && pipe2(inPipe, O_CLOEXEC) == 0 && pipe2(outPipe, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        if (!log.empty())
            posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (!log.empty())
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    else
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pipes) {
        close(inPipe[0]);
        close(outPipe[1]);
        in_ = inPipe[1];
        out_ = outPipe[0];
    }
}

Child::~Child() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    // Only this child, by its pid; Wine's own processes end with wineserver -k.
    if (pid_ > 0 && Running()) {
        kill(pid_, SIGKILL);
        WaitExit(5s);
    }
}

bool Child::Running() { return pid_ > 0 && !WaitExit(0ms); }

std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout) {
    if (status_ || pid_ <= 0) return status_;
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

bool Child::WriteLine(const std::string& line) {
    std::string s = line + "\n";
    return in_ >= 0 && write(in_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

// ---- Probe --------------------------------------------------------------------------------------

namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, '\t')) f.push_back(item);
    if (!line.empty() && line.back() == '\t') f.emplace_back();
    return f;
}
uintptr_t HexValue(const std::string& s) { return static_cast<uintptr_t>(std::strtoull(s.c_str(), nullptr, 16)); }
std::string HexText(uintptr_t v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}
Box BoxAt(const std::vector<std::string>& f, size_t i) {
    return {std::atoi(f[i].c_str()), std::atoi(f[i + 1].c_str()), std::atoi(f[i + 2].c_str()),
            std::atoi(f[i + 3].c_str())};
}
std::optional<WinInfo> ParseTopLevel(const std::string& line) {
    auto f = Fields(line);
    if (f.size() < 12) return std::nullopt;
    WinInfo w;
    w.hwnd = HexValue(f[0]);
    w.cls = f[1];
    w.title = f[2];
    w.visible = f[3] == "1";
    w.topmost = f[4] == "1";
    w.rect = BoxAt(f, 5);
    w.enabled = f[9] == "1";
    w.owner = HexValue(f[10]);
    w.pid = static_cast<unsigned>(std::atoi(f[11].c_str()));
    return w;
}
std::string BoxFields(Box b) {
    return std::to_string(b.left) + "\t" + std::to_string(b.top) + "\t" + std::to_string(b.Width()) + "\t" +
           std::to_string(b.Height());
}
std::string RgbText(uint32_t rgb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06x", rgb & 0xFFFFFF);
    return buf;
}

}  // namespace

std::string ToString(const Box& b) {
    return "(" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" + std::to_string(b.right) + "," +
           std::to_string(b.bottom) + ")";
}

Probe::Probe(const fs::path& prefix, const std::string& display, const fs::path& log)
    : child_({"wine", ProbeExe().string()}, WineEnv(prefix, display), ProbeExe().parent_path(), true, log) {
    // The first start of a Wine program in a fresh server can take a few seconds.
    for (int i = 0; i < 3 && !ready_; ++i) {
        auto line = child_.ReadLine(kTimeout);
        ready_ = line && *line == "ready";
    }
}

Probe::~Probe() {
    if (child_.Running()) {
        child_.WriteLine("quit");
        child_.WaitExit(5s);
    }
}

std::vector<std::string> Probe::Ask(const std::string& command) {
    std::vector<std::string> lines;
    if (!child_.WriteLine(command)) return lines;
    while (auto line = child_.ReadLine(kTimeout)) {
        if (*line == ".") break;
        lines.push_back(*line);
    }
    return lines;
}

std::vector<WinInfo> Probe::TopLevel() {
    std::vector<WinInfo> out;
    for (auto& line : Ask("list"))
        if (auto w = ParseTopLevel(line)) out.push_back(*w);
    return out;
}

std::vector<WinInfo> Probe::TopLevel(const std::string& cls, const std::string& title) {
    std::vector<WinInfo> out;
    for (auto& w : TopLevel())
        if ((cls.empty() || w.cls == cls) && (title.empty() || w.title == title)) out.push_back(w);
    return out;
}

std::optional<WinInfo> Probe::Window(uintptr_t hwnd) {
    for (auto& w : TopLevel())
        if (w.hwnd == hwnd) return w;
    return std::nullopt;
}

std::optional<WinInfo> Probe::Foreground() {
    auto lines = Ask("fg");
    if (lines.empty()) return std::nullopt;
    return ParseTopLevel(lines[0]);
}

std::vector<ChildInfo> Probe::Children(uintptr_t hwnd) {
    std::vector<ChildInfo> out;
    for (auto& line : Ask("children\t" + HexText(hwnd))) {
        auto f = Fields(line);
        if (f.size() < 10) continue;
        ChildInfo c;
        c.hwnd = HexValue(f[0]);
        c.cls = f[1];
        c.text = f[2];
        c.rect = BoxAt(f, 3);
        c.visible = f[7] == "1";
        c.style = std::strtoul(f[8].c_str(), nullptr, 10);
        c.parent = HexValue(f[9]);
        out.push_back(c);
    }
    return out;
}

Box Probe::ClientRect(uintptr_t hwnd) {
    auto lines = Ask("client\t" + HexText(hwnd));
    if (lines.empty()) return {};
    auto f = Fields(lines[0]);
    return f.size() >= 4 ? BoxAt(f, 0) : Box{};
}

uintptr_t Probe::Find(const std::string& cls, const std::string& title) {
    auto lines = Ask("find\t" + (cls.empty() ? std::string("-") : cls) + "\t" + title);
    return lines.empty() ? 0 : HexValue(lines[0]);
}

int Probe::Dpi() {
    auto lines = Ask("dpi");
    return lines.empty() ? 0 : std::atoi(lines[0].c_str());
}

bool Probe::DpiChanged(uintptr_t hwnd, int dpi, Box s) {
    auto lines = Ask("dpichanged\t" + HexText(hwnd) + "\t" + std::to_string(dpi) + "\t" + std::to_string(s.left) + "\t" +
                     std::to_string(s.top) + "\t" + std::to_string(s.right) + "\t" + std::to_string(s.bottom));
    return !lines.empty() && lines[0] == "ok";
}

int Probe::TextWidth(int height, const std::string& text) {
    auto lines = Ask("textwidth\t" + std::to_string(height) + "\t" + text);
    return lines.empty() ? -1 : std::atoi(lines[0].c_str());
}

uintptr_t Probe::TextWindow(Box where, int height, const std::string& text) {
    auto lines = Ask("textwin\t" + BoxFields(where) + "\t" + std::to_string(height) + "\t" + text);
    return lines.empty() ? 0 : HexValue(lines[0]);
}

void Probe::Destroy(uintptr_t hwnd) { Ask("destroy\t" + HexText(hwnd)); }

uintptr_t Probe::ColourWindow(Box where, uint32_t rgb) {
    auto lines = Ask("colorwin\t" + BoxFields(where) + "\t" + RgbText(rgb));
    return lines.empty() ? 0 : HexValue(lines[0]);
}

void Probe::SetColour(uintptr_t hwnd, uint32_t rgb) { Ask("color\t" + HexText(hwnd) + "\t" + RgbText(rgb)); }

uintptr_t Probe::KeyWindow(Box where) {
    auto lines = Ask("keywin\t" + BoxFields(where));
    return lines.empty() ? 0 : HexValue(lines[0]);
}

std::vector<unsigned> Probe::Keys(uintptr_t hwnd) {
    std::vector<unsigned> out;
    auto lines = Ask("keys\t" + HexText(hwnd));
    if (lines.empty()) return out;
    std::stringstream ss(lines[0]);
    std::string item;
    while (ss >> item) out.push_back(static_cast<unsigned>(std::strtoul(item.c_str(), nullptr, 16)));
    return out;
}

void Probe::Activate(uintptr_t hwnd) { Ask("activate\t" + HexText(hwnd)); }

}  // namespace lumivex::wine
