#include "SwayHarness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivex::e2e::wayland {

namespace fs = std::filesystem;

namespace {

struct Account {
    uid_t uid;
    gid_t gid;
    std::string home;
};

Account TestAccount() {
    const passwd* pw = getpwnam(kTestUser);
    if (!pw) throw std::runtime_error(std::string("no user ") + kTestUser + " (scripts/setup creates it)");
    return {pw->pw_uid, pw->pw_gid, pw->pw_dir};
}

std::vector<char*> CStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Forks a child that becomes the test user, dies with this process, and execs argv with exactly
// env. in/out are its stdin and stdout+stderr (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in, int out) {
    const Account a = TestAccount();
    auto args = CStrings(argv);
    auto envp = CStrings(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(in >= 0 ? in : null, 0);
        dup2(out >= 0 ? out : null, 1);
        dup2(out >= 0 ? out : null, 2);
        // A uid change clears the parent-death signal, so it is set after.
        if (setgroups(0, nullptr) != 0 || setgid(a.gid) != 0 || setuid(a.uid) != 0) _exit(126);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(125);
        if (chdir(a.home.c_str()) != 0 && chdir("/") != 0) _exit(124);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// argv[0] resolved through PATH when it has no slash.
std::vector<std::string> Resolved(std::vector<std::string> argv) {
    if (argv.empty() || argv[0].find('/') != std::string::npos) return argv;
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        const fs::path p = fs::path(dir) / argv[0];
        if (access(p.c_str(), X_OK) == 0) {
            argv[0] = p.string();
            break;
        }
    }
    return argv;
}

void EndGroup(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // anything the leader left in its group
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A 1x1 transparent Xcursor image: the compositor draws the cursor into every screenshot.
void WriteBlankCursorTheme(const fs::path& icons) {
    const fs::path dir = icons / "lumivex-blank" / "cursors";
    fs::create_directories(dir);
    auto u32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string file = "Xcur";
    u32(file, 16);          // header size
    u32(file, 0x10000);     // version
    u32(file, 1);           // one table entry
    u32(file, 0xFFFD0002);  // an image
    u32(file, 24);          // nominal size
    u32(file, 28);          // its position
    for (uint32_t v : {36u, 0xFFFD0002u, 24u, 1u, 1u, 1u, 0u, 0u, 0u, 0u}) u32(file, v);  // header, 1x1, pixel
    for (const char* name : {"default", "left_ptr"}) std::ofstream(dir / name, std::ios::binary) << file;
}

}  // namespace

// ---- UserProcess --------------------------------------------------------------------------------

UserProcess::UserProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& log)
    : log_(log) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int pipeFds[2];
    if (out < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot open " + log.string());
    pid_ = Spawn(Resolved(argv), env, pipeFds[0], out);
    close(pipeFds[0]);
    close(out);
    stdin_ = pipeFds[1];
}

UserProcess::~UserProcess() {
    Kill();
    if (stdin_ >= 0) close(stdin_);
}

bool UserProcess::Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

void UserProcess::Kill() {
    EndGroup(pid_);
    pid_ = -1;
}

bool UserProcess::WriteLine(const std::string& line) {
    const std::string l = line + "\n";
    signal(SIGPIPE, SIG_IGN);
    return write(stdin_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

std::string UserProcess::Output() const { return ReadFile(log_); }

size_t UserProcess::CountLines(const std::string& prefix) const {
    std::istringstream in(Output());
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

std::optional<std::string> UserProcess::WaitForLine(const std::string& prefix, size_t skip,
                                                    std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    WaitUntil([&] {
        std::istringstream in(Output());
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0 && n++ == skip) {
                found = line;
                return true;
            }
        return false;
    }, timeout);
    return found;
}

bool UserProcess::WaitForExactLine(const std::string& want, std::chrono::milliseconds timeout) {
    return WaitUntil([&] {
        std::istringstream in(Output());
        for (std::string line; std::getline(in, line);)
            if (line == want) return true;
        return false;
    }, timeout);
}

std::optional<std::string> RunAsUser(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     std::chrono::milliseconds timeout) {
    char name[] = "/tmp/lumivex-run-XXXXXX";
    const int out = mkstemp(name);
    if (out < 0) return std::nullopt;
    unlink(name);
    const pid_t pid = Spawn(Resolved(argv), env, -1, out);
    int status = 0;
    const bool done = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout, 10ms);
    if (!done) {
        EndGroup(pid);
        close(out);
        return std::nullopt;
    }
    std::string text;
    lseek(out, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

// ---- Sway ---------------------------------------------------------------------------------------

Sway::Sway() {
    const Account a = TestAccount();
    char tmpl[] = "/tmp/lumivex-sway-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    const fs::path run = dir_ / "run";
    fs::create_directories(run);
    WriteBlankCursorTheme(dir_ / "icons");
    std::ofstream(dir_ / "config") << "output HEADLESS-1 mode 640x480 position 0 0\n"
                                      "seat seat0 xcursor_theme lumivex-blank 24\n"
                                      "default_border none\n"
                                      "default_floating_border none\n"
                                      "focus_follows_mouse no\n";
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        if (chown(entry.path().c_str(), a.uid, a.gid) != 0) throw std::runtime_error("chown failed");
    if (chown(dir_.c_str(), a.uid, a.gid) != 0 || chmod(run.c_str(), 0700) != 0)
        throw std::runtime_error("cannot hand the folder to " + std::string(kTestUser));

    std::vector<std::string> base = {"HOME=" + a.home, "PATH=/usr/local/bin:/usr/bin:/bin",
                                     "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + run.string()};
    std::vector<std::string> swayEnv = base;
    for (const char* v : {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"})
        swayEnv.push_back(v);
    swayEnv.push_back("XCURSOR_PATH=" + (dir_ / "icons").string());
    sway_ = std::make_unique<UserProcess>(std::vector<std::string>{"sway", "-c", (dir_ / "config").string()},
                                          swayEnv, dir_ / "sway.log");

    // Ready once both its sockets are there.
    std::string display, ipc;
    const bool up = WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(run)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) display = n;
            if (n.rfind("sway-ipc.", 0) == 0) ipc = e.path().string();
        }
        return !display.empty() && !ipc.empty();
    });
    if (!up) throw std::runtime_error("sway did not start:\n" + sway_->Output());
    env_ = base;
    env_.push_back("WAYLAND_DISPLAY=" + display);
    env_.push_back("SWAYSOCK=" + ipc);

    if (!Msg("create_output") || !Msg("output HEADLESS-2 mode 800x600 position 640 0 scale 2"))
        throw std::runtime_error("sway did not make the second output");
    const bool placed = WaitUntil([&] {
        const auto outs = Outputs();
        return outs.size() == 2 && outs[1].layout == Geometry{640, 0, 400, 300};
    });
    if (!placed) throw std::runtime_error("the second output did not take its place");
}

Sway::~Sway() {
    sway_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool Sway::Msg(const std::string& command) {
    const auto out = RunAsUser({"swaymsg", command}, env_);
    return out && out->find("\"success\": true") != std::string::npos;
}

std::string Sway::Tree() { return RunAsUser({"swaymsg", "-t", "get_tree", "-r"}, env_).value_or(""); }

std::vector<SwayOutput> Sway::Outputs() {
    // The plain-text listing: "Output NAME '...'", "  Current mode: WxH @ ...", "  Position: X,Y",
    // "  Scale factor: S".
    std::vector<SwayOutput> outs;
    const auto text = RunAsUser({"swaymsg", "-p", "-t", "get_outputs"}, env_);
    if (!text) return outs;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        int a = 0, b = 0;
        double s = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "Output %63s", name) == 1) {
            outs.push_back({name, {}, 0, 0, 1});
        } else if (outs.empty()) {
            continue;
        } else if (std::sscanf(line.c_str(), " Current mode: %dx%d", &a, &b) == 2) {
            outs.back().pixelWidth = a;
            outs.back().pixelHeight = b;
        } else if (std::sscanf(line.c_str(), " Position: %d,%d", &a, &b) == 2) {
            outs.back().layout.x = a;
            outs.back().layout.y = b;
        } else if (std::sscanf(line.c_str(), " Scale factor: %lf", &s) == 1) {
            outs.back().scale = s;
        }
    }
    for (auto& o : outs) {
        o.layout.width = static_cast<int>(o.pixelWidth / o.scale);
        o.layout.height = static_cast<int>(o.pixelHeight / o.scale);
    }
    return outs;
}

Geometry Sway::LayoutBounds() {
    int right = 0, bottom = 0;
    for (const auto& o : Outputs()) {
        right = std::max(right, o.layout.x + o.layout.width);
        bottom = std::max(bottom, o.layout.y + o.layout.height);
    }
    return {0, 0, right, bottom};
}

std::optional<Image> Sway::Screenshot(const std::string& output) {
    const fs::path file = dir_ / ("shot-" + std::to_string(shots_++) + ".png");
    if (!RunAsUser({"grim", "-o", output, file.string()}, env_)) return std::nullopt;
    return LoadPng(file);
}

std::unique_ptr<UserProcess> Sway::Start(const std::vector<std::string>& argv, const std::string& logName) {
    return std::make_unique<UserProcess>(argv, env_, dir_ / (logName + ".log"));
}

}  // namespace lumivex::e2e::wayland
