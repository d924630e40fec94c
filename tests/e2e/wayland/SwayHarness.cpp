/*
 * Runs one sway, or one nested in another, as the test user, and gives tests a way to drive and
 * observe it. Processes write to log files, and waiting for one means polling its log until a line
 * appears. The Sway constructor makes a folder, hands it to the test user, launches the
 * compositor, records the client environment and only then adds the second output. Queries such as
 * Msg, Tree and Outputs run swaymsg with that environment and search its text, so they need a
 * compositor that is already up.
 */
#include "SwayHarness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempDir.h"

namespace lumivex::e2e::wayland {

namespace fs = std::filesystem;

namespace {

struct Account {
    uid_t uid;
    gid_t gid;
    std::string home;
};

Account TestAccount() {
    // getpwnam returns a pointer to static storage that a later lookup may overwrite, so the
    // fields are copied out at once.
    const passwd* pw = getpwnam(kTestUser);
    if (!pw) throw std::runtime_error(std::string("no user ") + kTestUser + " (scripts/setup creates it)");
    return {pw->pw_uid, pw->pw_gid, pw->pw_dir};
}

// The test user, as the launcher runs a process as it.
Process::Options AsTestUser(const std::vector<std::string>& env, const fs::path& log) {
    const Account a = TestAccount();
    Process::Options o;
    // The split is at the first equals sign, so a value may hold more of them: "A=unix:path=/x"
    // becomes A and "unix:path=/x". An entry without one is dropped.
    for (const std::string& e : env) {
        const auto eq = e.find('=');
        if (eq != std::string::npos) o.env.push_back({e.substr(0, eq), e.substr(eq + 1)});
    }
    o.inherit = false;
    o.user = Process::Options::Account{a.uid, a.gid, a.home};
    o.log = log;
    return o;
}

// A file that can't be opened reads as an empty string, which the polling callers treat as a log
// with no lines yet.
std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

void WriteCursorTheme(const fs::path& icons, const std::string& theme, const std::vector<CursorImage>& cursors) {
    const fs::path dir = icons / theme / "cursors";
    fs::create_directories(dir);
    auto u32 = [](std::string& s, uint32_t v) {
        // Lowest byte first, as the format wants it on any host: 0x10000 is written as 00 00 01
        // 00.
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    for (const CursorImage& c : cursors) {
        std::string file = "Xcur";
        u32(file, 16);          // header size
        u32(file, 0x10000);     // version
        u32(file, 1);           // one table entry
        u32(file, 0xFFFD0002);  // an image
        u32(file, 24);          // nominal size
        // The image starts after the 16-byte header (magic, header size, version, count) and one
        // 12-byte table entry (type, size, position): 16 + 12 = 28. A second table entry would
        // move it to 40.
        u32(file, 28);          // its position
        // Image header: size, type, nominal size, version, width, height, hot spot, delay; pixels.
        for (uint32_t v : {36u, 0xFFFD0002u, 24u, 1u, uint32_t(c.size), uint32_t(c.size), 0u, 0u, 0u}) u32(file, v);
        for (int i = 0; i < c.size * c.size; ++i) u32(file, c.argb);
        // An Xcursor theme finds a cursor by its file name, so an image with several names is
        // written out once under each. The temporary stream closes at the end of the statement,
        // which flushes the file.
        for (const std::string& name : c.names) std::ofstream(dir / name, std::ios::binary) << file;
    }
}

namespace {

// A 1x1 transparent cursor: the compositor draws the cursor into every screenshot.
void WriteBlankCursorTheme(const fs::path& icons) {
    WriteCursorTheme(icons, "lumivex-blank", {{{"default", "left_ptr"}, 1, 0}});
}

}  // namespace

// ---- UserProcess --------------------------------------------------------------------------------

UserProcess::UserProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const fs::path& log)
    : log_(log) {
    // A fresh log: the launcher appends.
    if (!std::ofstream(log, std::ios::trunc)) throw std::runtime_error("cannot open " + log.string());
    Process::Options o = AsTestUser(env, log);
    // Gives the child a stdin pipe, which WriteLine writes to. RunAsUser leaves this unset, as its
    // commands get no input.
    o.input = true;
    process_ = std::make_unique<Process>(argv, std::move(o));
}

UserProcess::~UserProcess() = default;

pid_t UserProcess::Pid() const { return process_ ? process_->Pid() : -1; }
bool UserProcess::Running() { return process_ && process_->Running(); }
void UserProcess::Kill() {
    if (process_) process_->Kill();
}
bool UserProcess::WriteLine(const std::string& line) { return process_ && process_->WriteLine(line); }

std::string UserProcess::Output() const { return ReadFile(log_); }

// Pairs with the skip argument of WaitForLine: take the count before an action, pass it as skip,
// and the wait ends on the first matching line that comes after. A last line still without its
// newline counts too.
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
        // The log is read from the start on each poll, so the count restarts as well. The
        // increment runs only for lines with the prefix: with skip 1 and the lines "shown 1 1",
        // "other", "shown 2 2", the first match compares 0 and moves n to 1, and the third line is
        // returned.
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0 && n++ == skip) {
                found = line;
                return true;
            }
        return false;
    }, timeout);
    // Still empty if the timeout passed without a match.
    return found;
}

bool UserProcess::WaitForExactLine(const std::string& want, std::chrono::milliseconds timeout) {
    // Comparing the whole line matters where one value can begin another: a wait for "token ab" is
    // not met by "token abc".
    return WaitUntil([&] {
        std::istringstream in(Output());
        for (std::string line; std::getline(in, line);)
            if (line == want) return true;
        return false;
    }, timeout);
}

std::optional<std::string> RunAsUser(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     std::chrono::milliseconds timeout) {
    TempDir dir("lumivex-run");
    const fs::path out = dir.Path() / "out";
    const auto status = Run(argv, AsTestUser(env, out), timeout);
    // A command that succeeds without printing gives an empty string, which is still a set
    // optional. Callers that need text must check for it separately.
    if (status != 0) return std::nullopt;
    return ReadFile(out);
}

// ---- Sway ---------------------------------------------------------------------------------------

std::unique_ptr<UserProcess> Sway::Launch(const std::string& config, const fs::path& run, const std::vector<std::string>& env,
                                          const std::string& logName, std::string& display, std::string& ipc) {
    // Each compositor needs a runtime folder of its own, because readiness is judged by the socket
    // names found there. The display and ipc strings must come in empty, or the wait below could
    // end before the sockets exist.
    const Account a = TestAccount();
    const fs::path file = dir_ / (logName + ".config");
    std::ofstream(file) << config;
    fs::create_directories(run);
    for (const fs::path& p : {file, run})
        if (chown(p.c_str(), a.uid, a.gid) != 0) throw std::runtime_error("chown failed");
    // The XDG specification asks for a runtime folder that belongs to the user and has mode 0700.
    // Owner and mode must be set before sway starts.
    if (chmod(run.c_str(), 0700) != 0) throw std::runtime_error("chmod failed");
    auto sway = std::make_unique<UserProcess>(std::vector<std::string>{"sway", "-c", file.string()}, env,
                                              dir_ / (logName + ".log"));
    // Ready once both its sockets are there.
    const bool up = WaitUntil([&] {
        for (const auto& e : fs::directory_iterator(run)) {
            const std::string n = e.path().filename().string();
            // The lock file beside the socket, such as wayland-1.lock, has the same prefix and
            // must not be taken for the display. The display is kept as a bare name, which clients
            // look up in XDG_RUNTIME_DIR, while SWAYSOCK needs the full path.
            if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) display = n;
            if (n.rfind("sway-ipc.", 0) == 0) ipc = e.path().string();
        }
        return !display.empty() && !ipc.empty();
    });
    if (!up) throw std::runtime_error("sway did not start:\n" + sway->Output());
    return sway;
}

Sway::Sway(Backend backend) : backend_(backend) {
    const Account a = TestAccount();
    char tmpl[] = "/tmp/lumivex-sway-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    WriteBlankCursorTheme(dir_ / "icons");
    // The iterator visits what is inside the folder but not the folder itself, which mkdtemp made
    // for the calling user alone, hence the separate chown below. Without that one, grim and the
    // compositor could not create files here.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
        if (chown(entry.path().c_str(), a.uid, a.gid) != 0) throw std::runtime_error("chown failed");
    if (chown(dir_.c_str(), a.uid, a.gid) != 0) throw std::runtime_error("cannot hand the folder to " + std::string(kTestUser));

    const std::vector<std::string> base = {"HOME=" + a.home, "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    // Without borders a lone tiled window fills its output to the edges, and moving the pointer
    // does not shift the focus.
    const std::string common = "seat seat0 xcursor_theme lumivex-blank 24\n"
                               "default_border none\n"
                               "default_floating_border none\n"
                               "focus_follows_mouse no\n";
    auto envWith = [&](const fs::path& run, std::initializer_list<std::string> more) {
        std::vector<std::string> env = base;
        env.push_back("XDG_RUNTIME_DIR=" + run.string());
        env.push_back("XCURSOR_PATH=" + (dir_ / "icons").string());
        env.insert(env.end(), more);
        return env;
    };
    const fs::path run = dir_ / "run";
    std::string display, ipc;
    if (backend == Backend::Headless) {
        // The pixman renderer draws in software, so no GPU is needed, and WLR_LIBINPUT_NO_DEVICES
        // lets wlroots start with no input devices.
        sway_ = Launch("output HEADLESS-1 mode 640x480 position 0 0\n" + common, run,
                       envWith(run, {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"}), "sway",
                       display, ipc);
    } else {
        // The outer sway has no input devices, so the inner one has only the tests' virtual ones.
        // Its windows float where they are put, so one that goes leaves the other's size alone.
        const fs::path outerRun = dir_ / "outer-run";
        // The outer output has room for both inner ones side by side: WL-1 covers x 0 to 640, and
        // WL-2 at 700 with 800x600 ends at 1500x600, inside 1600x700.
        std::string outerDisplay, outerIpc;
        outer_ = Launch("output HEADLESS-1 mode 1600x700 position 0 0\n" + common +
                            "for_window [title=\"WL-1$\"] floating enable, move position 0 0\n"
                            "for_window [title=\"WL-[2-9]$\"] floating enable, move position 700 0\n",
                        outerRun, envWith(outerRun, {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"}),
                        "outer-sway", outerDisplay, outerIpc);
        outerEnv_ = envWith(outerRun, {"WAYLAND_DISPLAY=" + outerDisplay, "SWAYSOCK=" + outerIpc});
        // WAYLAND_DISPLAY is a full path here because the inner sway has its own XDG_RUNTIME_DIR.
        // A bare name would be looked up in that folder, where the outer socket is not.
        sway_ = Launch("output WL-1 mode 640x480 position 0 0\n" + common, run,
                       envWith(run, {"WLR_BACKENDS=wayland", "WLR_RENDERER=pixman",
                                     "WAYLAND_DISPLAY=" + (outerRun / outerDisplay).string()}),
                       "sway", display, ipc);
    }
    // From here on Msg and Outputs can reach the compositor; both run with env_, so it has to be
    // complete before the second output is made.
    env_ = base;
    env_.push_back("XDG_RUNTIME_DIR=" + run.string());
    env_.push_back("WAYLAND_DISPLAY=" + display);
    env_.push_back("SWAYSOCK=" + ipc);

    const std::string second = OutputName(1);
    if (!Msg("create_output") || !Msg("output " + second + " mode 800x600 position 640 0 scale 2"))
        throw std::runtime_error("sway did not make the second output");
    // An accepted command does not prove that the layout has settled, so the reported geometry is
    // polled. The second output starts where the first ends, at x 640, and its 800x600 pixels at
    // scale 2 make 400x300 logical units.
    const bool placed = WaitUntil([&] {
        const auto outs = Outputs();
        return outs.size() == 2 && outs[0].layout == Geometry{0, 0, 640, 480} && outs[1].layout == Geometry{640, 0, 400, 300};
    });
    if (!placed) throw std::runtime_error("the second output did not take its place");
}

Sway::~Sway() {
    // The inner sway is a client of the outer one, so it goes first. The folder goes last, once
    // the processes that write into it are ended, and the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    sway_.reset();
    outer_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string Sway::OutputName(int i) const {
    return (backend_ == Backend::Headless ? "HEADLESS-" : "WL-") + std::to_string(i + 1);
}

bool Sway::CloseNestedOutput(const std::string& name) {
    if (!outer_) return false;
    // The dollar sign ties the match to the end of the title, so WL-1 does not also hit WL-10. The
    // command goes to the outer sway through outerEnv_, since only there is the output a window.
    const auto out = RunAsUser({"swaymsg", "[title=\"" + name + "$\"] kill"}, outerEnv_);
    return out && out->find("\"success\": true") != std::string::npos;
}

// Pass one command per call: if several are joined, a single success in the reply is enough for
// true.
bool Sway::Msg(const std::string& command) {
    const auto out = RunAsUser({"swaymsg", command}, env_);
    return out && out->find("\"success\": true") != std::string::npos;
}

std::string Sway::Tree() { return RunAsUser({"swaymsg", "-t", "get_tree", "-r"}, env_).value_or(""); }

std::vector<SwayOutput> Sway::Outputs() {
    // The plain-text listing: "Output NAME '...'", "  Current mode: WxH @ ...", "  Position: X,Y",
    // "  Scale factor: S".
    std::vector<SwayOutput> outs;
    // The -p flag forces the readable listing, since swaymsg prints JSON when its output is not a
    // terminal.
    const auto text = RunAsUser({"swaymsg", "-p", "-t", "get_outputs"}, env_);
    if (!text) return outs;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        int a = 0, b = 0;
        double s = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "Output %63s", name) == 1) {
            // The scale starts at 1, so the division below holds for an output whose listing has
            // no scale line.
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
    // Done after parsing because the scale comes on a later line than the mode.
    for (auto& o : outs) {
        o.layout.width = static_cast<int>(o.pixelWidth / o.scale);
        o.layout.height = static_cast<int>(o.pixelHeight / o.scale);
    }
    return outs;
}

// Measured from 0,0, where the constructor puts the first output. With the starting layout this
// gives 640 + 400 = 1040 wide and 480 high; with no outputs it is 0x0.
Geometry Sway::LayoutBounds() {
    int right = 0, bottom = 0;
    for (const auto& o : Outputs()) {
        right = std::max(right, o.layout.x + o.layout.width);
        bottom = std::max(bottom, o.layout.y + o.layout.height);
    }
    return {0, 0, right, bottom};
}

std::optional<Image> Sway::Screenshot(const std::string& output) {
    // The number goes up even when grim fails, so an older picture is never read in place of a new
    // one.
    const fs::path file = dir_ / ("shot-" + std::to_string(shots_++) + ".png");
    if (!RunAsUser({"grim", "-o", output, file.string()}, env_)) return std::nullopt;
    return LoadPng(file);
}

std::unique_ptr<UserProcess> Sway::Start(const std::vector<std::string>& argv, const std::string& logName) {
    // Starting a process empties the log of that name, so processes alive together need different
    // names, and "sway", "outer-sway" and "bus" are taken by the harness.
    return std::make_unique<UserProcess>(argv, env_, dir_ / (logName + ".log"));
}

std::unique_ptr<UserProcess> Sway::StartPrivateBus(std::string& why) {
    const fs::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type>\n"
                             "<listen>unix:path=" << (dir_ / "bus").string() << "</listen>\n"
                             "<auth>EXTERNAL</auth>\n"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                             "</busconfig>\n";
    auto bus = std::make_unique<UserProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"}, env_,
        dir_ / "bus.log");
    if (!bus->WaitForLine("unix:")) {
        why = "the private session bus did not start: " + bus->Output();
        return nullptr;
    }
    return bus;
}

std::string Sway::BusAddress() const { return "unix:path=" + (dir_ / "bus").string(); }

std::string Sway::FocusedTitle() {
    const std::string tree = Tree();
    size_t at = tree.find("\"focused\": true");
    if (at == std::string::npos) return "";
    at = tree.find("\"name\": \"", at);
    if (at == std::string::npos) return "";
    // Skips the 9 characters of the key, colon, space and opening quote. The title is cut at the
    // next quote and JSON escapes are not undone, so titles compared with it should contain no
    // quotes or backslashes.
    at += 9;
    return tree.substr(at, tree.find('"', at) - at);
}

std::unique_ptr<UserProcess> Sway::ShowWindow(const std::string& program, const std::string& output, uint32_t rgb,
                                              const std::string& id, const std::function<bool(const Image&)>& seen,
                                              std::string& why) {
    why.clear();
    if (!Msg("focus output " + output)) why = "could not focus " + output;
    char colour[8];
    // Six digits and the terminator fit the buffer, as 0xC04020 gives "C04020". Bits above the low
    // 24 must be clear, or the text grows past six digits.
    std::snprintf(colour, sizeof colour, "%06X", rgb);
    auto w = Start({program, colour, id}, id);
    if (!w->WaitForLine("shown")) {
        why = id + " did not start: " + w->Output();
    } else if (!WaitUntil([&] {
                   const auto shot = Screenshot(output);
                   return shot && seen(*shot);
               })) {
        why = id + " never showed on " + output;
    }
    // The window is returned even after a failure, so callers must test why and not the pointer.
    return w;
}

}  // namespace lumivex::e2e::wayland
