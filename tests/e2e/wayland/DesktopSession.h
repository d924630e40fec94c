// What a real desktop session of the test user's own needs whatever the desktop (GNOME Shell,
// KWin): a folder of its own (home, runtime folder, that desktop's portal files only, so the portal
// picks its backend from them), and a session script run under dbus-run-session in one process
// group, which says "bus ADDRESS" and then "ready". Everything goes with it.
#pragma once

#include "SwayHarness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::e2e::wayland {

// Gives a folder and all in it to the test user.
inline void GiveToUser(const std::filesystem::path& root) {
    const passwd* pw = getpwnam(kTestUser);
    if (!pw) throw std::runtime_error("no test user");
    if (chown(root.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
    if (std::filesystem::is_directory(root))
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            if (lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
}

class DesktopSession {
public:
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    std::filesystem::path Home() const { return dir_ / "home"; }
    const std::vector<std::string>& Env() const { return env_; }

protected:
    // /tmp/lumivex-NAME-XXXXXX with an empty home, a runtime folder and the named files of
    // /usr/share/xdg-desktop-portal/portals (the first one required); `keep` names the variable
    // that keeps it for a look.
    DesktopSession(const std::string& name, const std::vector<std::string>& portalFiles, const char* keep)
        : keep_(keep) {
        std::string tmpl = "/tmp/lumivex-" + name + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        if (!getpwnam(kTestUser)) throw std::runtime_error(std::string("no user ") + kTestUser + " (scripts/setup creates it)");
        std::filesystem::create_directories(Home());
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::create_directories(dir_ / "portals");
        // The first is the desktop's own; the others where this release has them (Debian 13's GNOME
        // has no gnome-shell.portal).
        const std::filesystem::path portals = "/usr/share/xdg-desktop-portal/portals";
        for (const std::string& f : portalFiles)
            if (f == portalFiles.front() || std::filesystem::exists(portals / f))
                std::filesystem::copy_file(portals / f, dir_ / "portals" / f);
        display_ = "lumivex-" + name + "-" + std::to_string(getpid());
    }
    ~DesktopSession() {
        session_.reset();  // ends its process group: the compositor, the bus, the portal
        // The document portal's file system outlives it.
        umount2((dir_ / "run" / "doc").c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!getenv(keep_)) std::filesystem::remove_all(dir_, ignored);
    }

    // Once the desktop's own files are in the folder: the folder to the test user, then `script
    // FOLDER DISPLAY` with the environment every session has and `own`. Throws with the session's
    // output (and the file `log`, in the folder) when no bus or no "ready" comes within `timeout`.
    template <class Duration>
    void Start(const char* script, const std::vector<std::string>& own, Duration timeout, const std::string& what,
               const char* log = nullptr) {
        GiveToUser(dir_);
        chmod((dir_ / "run").c_str(), 0700);
        env_ = {"HOME=" + Home().string(),
                "PATH=/usr/local/bin:/usr/bin:/bin",
                "LANG=C.UTF-8",
                "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                "XDG_SESSION_TYPE=wayland",
                "XDG_DESKTOP_PORTAL_DIR=" + (dir_ / "portals").string(),
                "WAYLAND_DISPLAY=" + display_};
        env_.insert(env_.end(), own.begin(), own.end());
        session_ = std::make_unique<UserProcess>(
            std::vector<std::string>{"dbus-run-session", "--", script, dir_.string(), display_}, env_, dir_ / "session.log");
        const auto bus = session_->WaitForLine("bus ", 0, timeout);
        if (!bus) throw std::runtime_error("no session bus: " + session_->Output());
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus->substr(4));
        if (!session_->WaitForLine("ready", 0, timeout))
            throw std::runtime_error(what + " did not come up: " + session_->Output() + (log ? Read(dir_ / log) : ""));
    }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
    std::string display_;
    std::vector<std::string> env_;
    std::unique_ptr<UserProcess> session_;

private:
    const char* keep_;
};

}  // namespace lumivex::e2e::wayland
