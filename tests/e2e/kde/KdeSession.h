// A real headless KWin 5.27 (Plasma's compositor) session of the test user's own, as the KDE suite
// and the benchmarks start it (kde-session.sh under dbus-run-session): two virtual outputs of
// 1280x800, the real desktop portal (xdg-desktop-portal and -kde) started by the session's bus,
// KWin's fake input and screenshots through helpers of ours, granted by desktop files in the test
// user's home. Its window list comes from a KWin script whose print() lands in KWin's log.
// The including target defines LUMIVEX_KDE_SESSION, LUMIVEX_KWIN_INPUT, LUMIVEX_KWIN_SHOT and
// LUMIVEX_WL_WINDOW (the helpers' paths).
#pragma once

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "QtImage.h"
#include "../wayland/DesktopSession.h"
#include "../wayland/SwayHarness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::e2e::kde {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumivex::e2e::wayland::DesktopSession;
using lumivex::e2e::wayland::GiveToUser;
using lumivex::e2e::wayland::RunAsUser;
using lumivex::e2e::wayland::UserProcess;

inline constexpr auto kSessionTimeout = 300s;

inline std::string Coord(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

struct Window {
    std::string title;
    int screen = -1;
    Geometry frame;   // with KWin's decoration, layout units
    Geometry client;  // the surface, layout units
    bool fullscreen = false, active = false;
};

struct Output {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;  // layout units
    int pixelWidth = 0, pixelHeight = 0;
    double scale = 1;
    int Dpi() const { return static_cast<int>(std::lround(96 * scale)); }
    bool Holds(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    // The layout point's pixel on this output (integral points: no rounding question).
    int PixelX(int px) const { return static_cast<int>(std::floor((px - x) * scale)); }
    int PixelY(int py) const { return static_cast<int>(std::floor((py - y) * scale)); }
    // The program's screen coordinates: the output's layout origin plus the pixel in it.
    std::string CoordOf(int px, int py) const { return Coord(x + PixelX(px), y + PixelY(py)); }
};

// A KWin session of the test user's own: its folder (home, runtime folder, portal files, KWin's
// copy), its bus, KWin and the portal, all in one process group ended with it.
class KdeSession : public DesktopSession {
public:
    KdeSession() : DesktopSession("kde", {"kde.portal"}, "LUMIVEX_KEEP_KDE") {
        // A plain copy: Debian's has a file capability that exec refuses in a container.
        fs::copy_file("/usr/bin/kwin_wayland", dir_ / "kwin_wayland");
        fs::permissions(dir_ / "kwin_wayland", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
        // What grants our helpers KWin's fake input and screenshots.
        const fs::path apps = Home() / ".local/share/applications";
        fs::create_directories(apps);
        std::ofstream(apps / "lumivex-kwin-input.desktop")
            << "[Desktop Entry]\nType=Application\nName=Lumivex test input\nExec=" << fs::canonical(LUMIVEX_KWIN_INPUT).string()
            << "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
        std::ofstream(apps / "lumivex-kwin-shot.desktop")
            << "[Desktop Entry]\nType=Application\nName=Lumivex test screenshots\nExec=" << fs::canonical(LUMIVEX_KWIN_SHOT).string()
            << "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
        major_ = KWinMajor();
        const auto started = std::chrono::steady_clock::now();
        Start(LUMIVEX_KDE_SESSION,
              {"XDG_CURRENT_DESKTOP=KDE", "KDE_FULL_SESSION=true", "KDE_SESSION_VERSION=" + std::to_string(major_),
               "QT_QPA_PLATFORM=wayland"},
              kSessionTimeout, "KWin", "kwin.log");
        std::printf("KWin answered on the bus %.1f s after the session was started\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        std::fflush(stdout);
    }
    ~KdeSession() {
        backgrounds_.clear();
        input_.reset();
    }

    std::string Log() const { return Read(dir_ / "kwin.log"); }

    std::optional<std::string> Call(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"gdbus", "call", "--session"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunAsUser(argv, env_);
    }

    // Runs a KWin script whose say(TEXT) lines are returned: KWin prints them to its log as "js: ...".
    std::optional<std::vector<std::string>> Script(const std::string& body) {
        const std::string token = "lumivex" + std::to_string(++scripts_);
        const fs::path file = dir_ / (token + ".js");
        std::ofstream(file) << "function say(s) { print('" << token << " ' + s); }\n"
                            << body << "\nprint('" << token << " end');\n";
        chmod(file.c_str(), 0644);
        const auto id = Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method",
                              "org.kde.kwin.Scripting.loadScript", file.string(), token});
        std::optional<std::vector<std::string>> out;
        if (id && id->find('(') != std::string::npos) {
            const std::string number = id->substr(id->find('(') + 1, id->find(',') - id->find('(') - 1);
            // KWin 5.27 puts a loaded script at /NUMBER, KWin 6 at /Scripting/ScriptNUMBER.
            Call({"--dest", "org.kde.KWin", "--object-path", (major_ >= 6 ? "/Scripting/Script" : "/") + number, "--method",
                  "org.kde.kwin.Script.run"});
            const std::string prefix = "js: " + token + " ";
            std::string log;
            if (WaitUntil([&] {
                    log = Log();
                    return log.find(prefix + "end\n") != std::string::npos;
                }, 10s)) {
                out.emplace();
                std::istringstream lines(log);
                for (std::string line; std::getline(lines, line);)
                    if (line.rfind(prefix, 0) == 0 && line != prefix + "end") out->push_back(line.substr(prefix.size()));
            }
        }
        Call({"--dest", "org.kde.KWin", "--object-path", "/Scripting", "--method", "org.kde.kwin.Scripting.unloadScript", token});
        fs::remove(file);
        return out;
    }

    std::vector<Window> Windows() {
        const auto lines = Script(
            WindowList() +
            "for (let i = 0; i < ws.length; ++i) { const c = ws[i], f = c.frameGeometry, b = c.bufferGeometry;\n"
            "  say([f.x, f.y, f.width, f.height, b.x, b.y, b.width, b.height, c.fullScreen ? 1 : 0, c.active ? 1 : 0,"
            " " + std::string(major_ >= 6 ? "workspace.screens.indexOf(c.output)" : "c.screen") + ", c.caption].join(' ')); }");
        std::vector<Window> out;
        if (!lines) return out;
        for (const std::string& line : *lines) {
            Window w;
            int fs = 0, active = 0, used = 0;
            if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %d %d %d %d %n", &w.frame.x, &w.frame.y, &w.frame.width,
                            &w.frame.height, &w.client.x, &w.client.y, &w.client.width, &w.client.height, &fs, &active,
                            &w.screen, &used) >= 11) {
                w.fullscreen = fs != 0;
                w.active = active != 0;
                w.title = line.substr(static_cast<size_t>(used));
                out.push_back(w);
            }
        }
        return out;
    }
    int Count(const std::string& title) {
        int n = 0;
        for (const Window& w : Windows()) n += w.title == title;
        return n;
    }

    // The outputs as kscreen-doctor reports them.
    std::vector<Output> Outputs() {
        std::vector<Output> out;
        const auto json = RunAsUser({"kscreen-doctor", "-j"}, env_);
        if (!json) return out;
        const QJsonArray outputs =
            QJsonDocument::fromJson(QByteArray::fromStdString(*json)).object().value(QStringLiteral("outputs")).toArray();
        for (const QJsonValue& v : outputs) {
            const QJsonObject o = v.toObject();
            if (!o.value(QStringLiteral("enabled")).toBool()) continue;
            Output r;
            r.name = o.value(QStringLiteral("name")).toString().toStdString();
            r.x = o.value(QStringLiteral("pos")).toObject().value(QStringLiteral("x")).toInt();
            r.y = o.value(QStringLiteral("pos")).toObject().value(QStringLiteral("y")).toInt();
            r.pixelWidth = o.value(QStringLiteral("size")).toObject().value(QStringLiteral("width")).toInt();
            r.pixelHeight = o.value(QStringLiteral("size")).toObject().value(QStringLiteral("height")).toInt();
            r.scale = o.value(QStringLiteral("scale")).toDouble(1);
            r.width = static_cast<int>(std::lround(r.pixelWidth / r.scale));
            r.height = static_cast<int>(std::lround(r.pixelHeight / r.scale));
            out.push_back(r);
        }
        std::sort(out.begin(), out.end(), [](const Output& a, const Output& b) { return a.x < b.x; });
        return out;
    }
    bool SetScale(const std::string& output, double scale) {
        char arg[128];
        std::snprintf(arg, sizeof arg, "output.%s.scale.%g", output.c_str(), scale);
        return RunAsUser({"kscreen-doctor", arg}, env_).has_value();
    }

    // One output as KWin shows it, at its own scale, without the pointer; kept as an artifact.
    std::optional<Image> Screenshot(const std::string& output, const std::string& name = {}) {
        const fs::path p = dir_ / "run" / ("shot-" + std::to_string(++shots_) + ".png");
        const auto said = RunAsUser({LUMIVEX_KWIN_SHOT, p.string(), output}, env_);
        if (!said || said->rfind("ok ", 0) != 0) return std::nullopt;
        const QImage img(QString::fromStdString(p.string()));
        if (img.isNull()) return std::nullopt;
        std::error_code ignored;
        if (!name.empty()) {
            fs::create_directories(ArtifactDir(), ignored);
            fs::copy_file(p, ArtifactDir() / ("KdeTest_" + name + ".png"), fs::copy_options::overwrite_existing, ignored);
        }
        fs::remove(p, ignored);
        return ImageOf(img);
    }

    // KWin's fake input (our helper) and two patterned windows of a test client over most of
    // each output (red on the first, blue on the second), so a frozen picture that is cut, scaled
    // or placed wrongly differs pixel by pixel. Empty when ready, else why not.
    std::string StartDesk() {
        input_ = std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_KWIN_INPUT}, env_, dir_ / "input.log");
        if (!input_->WaitForLine("ready", 0, 60s)) return "no input: " + input_->Output();
        // KWin opens a window on the output with the pointer, and a script then gives it its size.
        const struct {
            const char* colour;
            const char* title;
            int x;
        } windows[] = {{"C02020", "Lumivex test red", 0}, {"2040C0", "Lumivex test blue", 1280}};
        for (const auto& w : windows) {
            if (!Send("move " + std::to_string(w.x + 640) + " 400")) return "the input helper did not answer: " + input_->Output();
            backgrounds_.push_back(std::make_unique<UserProcess>(std::vector<std::string>{LUMIVEX_WL_WINDOW, w.colour, w.title},
                                                                 env_, dir_ / (std::string(w.title).substr(13) + ".log")));
            if (!backgrounds_.back()->WaitForLine("shown", 0, 60s))
                return std::string("no ") + w.title + ": " + backgrounds_.back()->Output();
            if (!Script(WindowList() +
                        "for (let i = 0; i < ws.length; ++i) if (ws[i].caption === '" +
                        std::string(w.title) + "') ws[i].frameGeometry = {x: " + std::to_string(w.x + 40) +
                        ", y: 40, width: 1200, height: 720};"))
                return "no KWin script: " + Log();
        }
        if (!WaitUntil([&] {
                int sized = 0;
                for (const Window& w : Windows()) sized += w.frame.width == 1200 && w.frame.height == 720;
                return sized == 2;
            }, 30s))
            return "the test windows did not take their size";
        return {};
    }
    // One command to the input helper ("move X Y" in layout units, "down CODE", "up CODE", "key
    // CODE"), answered after a round trip with KWin: true when it said "ok".
    bool Send(const std::string& line) {
        const size_t ok = input_->CountLines("ok"), error = input_->CountLines("error");
        if (!input_->WriteLine(line)) return false;
        if (!WaitUntil([&] { return input_->CountLines("ok") + input_->CountLines("error") > ok + error; })) return false;
        return input_->CountLines("error") == error;
    }
    UserProcess& Input() { return *input_; }

private:
    // The installed KWin's major version ("kwin 6.3.6": 6).
    static int KWinMajor() {
        FILE* p = popen("kwin_wayland --version 2>/dev/null", "r");
        if (!p) return 5;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, p) != nullptr;
        pclose(p);
        int major = 0;
        return read && std::sscanf(line, "%*s %d", &major) == 1 ? major : 5;
    }
    // KWin 6's scripting names the window list and a window's output anew.
    std::string WindowList() const {
        return major_ >= 6 ? "const ws = workspace.windowList();\n" : "const ws = workspace.clientList();\n";
    }

    int major_ = 5;
    std::unique_ptr<UserProcess> input_;
    std::vector<std::unique_ptr<UserProcess>> backgrounds_;
    int scripts_ = 0, shots_ = 0;
};

}  // namespace lumivex::e2e::kde
