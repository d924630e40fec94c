// A real headless GNOME Shell (43, or 48 in the Debian 13 root) session of the test user's own, as the GNOME suite and the
// benchmarks start it (gnome-session.sh under dbus-run-session): two virtual monitors (1280x800 and
// 2560x1600), the real desktop portal started by the session's bus, the shell in unsafe mode (a
// test extension) so its window list, screenshots and dialogs can be read through Eval.
#pragma once

#include <QImage>

#include "../wayland/DesktopSession.h"
#include "../wayland/SwayHarness.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace lumivex::e2e::gnome {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumivex::e2e::wayland::DesktopSession;
using lumivex::e2e::wayland::RunAsUser;
using lumivex::e2e::wayland::UserProcess;

inline constexpr auto kSessionTimeout = 180s;

struct Window {
    std::string title;
    int monitor = -1;
    int x = 0, y = 0, width = 0, height = 0;
    bool fullscreen = false;
    // Mapped: mutter makes a window's actor when it manages the toplevel, before its first
    // picture, and the actor already carries the title and the full-screen state.
    bool shown = false;
};

struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;  // layout
    double scale = 1;
};

// A GNOME Shell session of the test user's own: its folder (home, runtime folder, portal files),
// its buses, the shell, pipewire and wireplumber, all in one process group ended with it.
class GnomeSession : public DesktopSession {
public:
    GnomeSession() : DesktopSession("gnome", {"gnome.portal", "gnome-shell.portal"}, "LUMIVEX_KEEP_GNOME") {
        // Where the portal saves its pictures, as on a desktop that has set up its folders
        // (without them the shell saves in the home folder itself): every case checks that no
        // Start leaves anything there.
        fs::create_directories(Home() / "Pictures");
        fs::create_directories(Home() / ".config");
        std::ofstream(Home() / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
        const fs::path ext = Home() / ".local/share/gnome-shell/extensions/lumivex-test@lumivex";
        fs::create_directories(ext);
        const int major = ShellMajor();
        std::ofstream(ext / "metadata.json") << R"({"uuid": "lumivex-test@lumivex", "name": "Lumivex test", )"
                                                R"("description": "Unsafe mode for the tests", "shell-version": [")"
                                             << major << R"("]})";
        // GNOME 45 and later load an extension as a module whose default export is its class.
        if (major >= 45)
            std::ofstream(ext / "extension.js")
                << "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n"
                   "export default class LumivexTest extends Extension {\n"
                   "    enable() { global.context.unsafe_mode = true; }\n"
                   "    disable() { global.context.unsafe_mode = false; }\n"
                   "}\n";
        else
            std::ofstream(ext / "extension.js") << "function init() {}\n"
                                                   "function enable() { global.context.unsafe_mode = true; }\n"
                                                   "function disable() { global.context.unsafe_mode = false; }\n";
        std::ofstream(dir_ / "system.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << (dir_ / "system_bus").string()
            << "</listen><auth>EXTERNAL</auth>\n"
               "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        Start(LUMIVEX_GNOME_SESSION,
              {"XDG_CONFIG_HOME=" + (Home() / ".config").string(), "XDG_DATA_HOME=" + (Home() / ".local/share").string(),
               "XDG_CURRENT_DESKTOP=GNOME", "GSETTINGS_BACKEND=keyfile",
               "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "system_bus").string()},
              kSessionTimeout, "GNOME Shell");
        // The shell starts in its overview, where a click lands on window previews.
        Eval("Main.overview.hide()");
        // No banners: the one the shell shows at start ("Screen Lock disabled") stays up while the
        // session is idle, and a screenshot before Start would hold what the frozen picture lacks.
        Eval("Main.messageTray.bannerBlocked = true");
    }

    std::optional<std::string> Call(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"gdbus", "call", "--session"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunAsUser(argv, env_);
    }
    // The value of a JavaScript expression in the shell, as the string it makes.
    std::string Eval(const std::string& js) {
        const auto out = Call({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
                               "org.gnome.Shell.Eval", js});
        if (!out || out->rfind("(true, '", 0) != 0) return "error: " + out.value_or("no answer");
        std::string v = out->substr(8, out->rfind('\'') - 8);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    std::vector<Window> Windows() {
        const std::vector<std::string> lines = Records(Eval(
            "global.get_window_actors().map(a => { const w = a.meta_window; const r = w.get_frame_rect();"
            " return [w.get_monitor(), r.x, r.y, r.width, r.height, w.is_fullscreen() ? 1 : 0, a.visible ? 1 : 0,"
            " w.get_title()].join(' '); })"
            ".join(';;')"));
        std::vector<Window> out;
        for (const std::string& line : lines) {
            Window w;
            int fs = 0, shown = 0, used = 0;
            if (std::sscanf(line.c_str(), "%d %d %d %d %d %d %d %n", &w.monitor, &w.x, &w.y, &w.width, &w.height, &fs,
                            &shown, &used) >= 7) {
                w.fullscreen = fs != 0;
                w.shown = shown != 0;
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
    // Windows on screen: the program's covers wait configured, unmapped, while the portal works.
    int Shown(const std::string& title) {
        int n = 0;
        for (const Window& w : Windows()) n += w.title == title && w.shown;
        return n;
    }
    std::vector<Monitor> Monitors() {
        const std::vector<std::string> lines = Records(Eval(
            "[...Array(global.display.get_n_monitors()).keys()].map(i => { const g = global.display.get_monitor_geometry(i);"
            " return [g.x, g.y, g.width, g.height, global.display.get_monitor_scale(i)].join(' '); }).join(';;')"));
        std::vector<Monitor> out;
        for (const std::string& line : lines) {
            Monitor m;
            if (std::sscanf(line.c_str(), "%d %d %d %d %lf", &m.x, &m.y, &m.width, &m.height, &m.scale) == 5) out.push_back(m);
        }
        return out;
    }
    // Whether the portal's question is up, and answering it as a user would, by its button.
    bool AccessDialogShown() { return Eval(FindDialog("d ? 'shown' : 'none'")) == "shown"; }
    bool Answer(const std::string& button) {
        return Eval(FindDialog("(() => { if (!d) return 'none'; let b = null; const walk = a => { for (const c of a.get_children()) {"
                               " if (c instanceof imports.gi.St.Button && c.label === '" + button + "') b = c; else walk(c); } };"
                               " walk(d); if (!b) return 'no button'; b.emit('clicked', 1); return 'answered'; })()")) == "answered";
    }
    // The whole stage, as the shell's own screenshot gives it.
    QImage Screenshot(const std::string& name) {
        const fs::path p = dir_ / "run" / (name + ".png");
        const auto out = Call({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell/Screenshot", "--method",
                               "org.gnome.Shell.Screenshot.Screenshot", "false", "false", p.string()});
        if (!out) return {};
        QImage img(QString::fromStdString(p.string()));
        const fs::path artifacts = ArtifactDir();
        std::error_code ignored;
        fs::create_directories(artifacts, ignored);
        fs::copy_file(p, artifacts / ("GnomeTest_" + name + ".png"), fs::copy_options::overwrite_existing, ignored);
        fs::remove(p, ignored);
        return img.convertToFormat(QImage::Format_RGB32);
    }
    // The permission store's entry for programs outside a sandbox: "yes", "no", or "" when unset.
    std::string Permission() {
        const auto out = Call({"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                               "/org/freedesktop/impl/portal/PermissionStore", "--method",
                               "org.freedesktop.impl.portal.PermissionStore.Lookup", "screenshot", "screenshot"});
        if (!out) return "";
        if (out->find("['yes']") != std::string::npos) return "yes";
        if (out->find("['no']") != std::string::npos) return "no";
        return "";
    }
    bool SetPermission(const std::string& value) {
        return Call({"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                     "/org/freedesktop/impl/portal/PermissionStore", "--method",
                     "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true", "screenshot", "",
                     "['" + value + "']"})
            .has_value();
    }
    // Meta-1 (2560x1600) at `scale` (one mutter offers for that mode) at the origin and primary,
    // Meta-0 (1280x800) right of it, in the given layout mode (1 logical, 2 physical).
    bool Configure(double scale, int layoutMode) {
        const auto state = Call({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
                                 "--method", "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
        if (!state) return false;
        const unsigned serial = static_cast<unsigned>(std::stoul(state->substr(state->find("uint32 ") + 7)));
        const int secondX = layoutMode == 2 ? 2560 : static_cast<int>(std::lround(2560 / scale));
        char config[512];
        std::snprintf(config, sizeof config,
                      "[(0, 0, %.17g, 0, true, [('Meta-1', '2560x1600@60.000', @a{sv} {})]), "
                      "(%d, 0, 1.0, 0, false, [('Meta-0', '1280x800@60.000', @a{sv} {})])]",
                      scale, secondX);
        return Call({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path", "/org/gnome/Mutter/DisplayConfig",
                     "--method", "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", std::to_string(serial), "1", config,
                     "{'layout-mode': <uint32 " + std::to_string(layoutMode) + ">}"})
            .has_value();
    }

private:
    // The installed shell's major version ("GNOME Shell 48.7": 48).
    static int ShellMajor() {
        FILE* p = popen("gnome-shell --version 2>/dev/null", "r");
        if (!p) return 0;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, p) != nullptr;
        pclose(p);
        int major = 0;
        return read && std::sscanf(line, "GNOME Shell %d", &major) == 1 ? major : 0;
    }
    static std::vector<std::string> Records(const std::string& joined) {
        std::vector<std::string> out;
        for (size_t at = 0; at <= joined.size();) {
            const size_t end = std::min(joined.find(";;", at), joined.size());
            if (end > at) out.push_back(joined.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }
    static std::string FindDialog(const std::string& then) {
        return "(() => { let d = null; const walk = a => { for (const c of a.get_children()) {"
               " if (c.constructor.name === 'AccessDialog') d = c; else walk(c); } }; walk(Main.uiGroup); return " +
               then + "; })()";
    }
};

}  // namespace lumivex::e2e::gnome
