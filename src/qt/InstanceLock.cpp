#include "qt/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex::qt {

namespace {

// A descriptor travels as fd + 1, so that descriptor 0 is not the null handle.
LockHandle LockOf(int fd) { return LockHandle(static_cast<uintptr_t>(fd) + 1); }
int FdOf(LockHandle lock) { return static_cast<int>(lock.Value() - 1); }

// A real folder (no link) owned by this user, with none of the permission bits in `closed`.
bool OwnFolder(const std::string& path, mode_t closed) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & closed) == 0;
}

// The lock's folder without a runtime folder: one of this user's own inside the cache folder
// (made 0700), never a shared folder such as /tmp, where another user could take the name first.
// Empty when it cannot be had.
std::string PrivateLockFolder() {
    std::string cache;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/')
        cache = c;
    else
        cache = HomeFolder() + "/.cache";
    if (cache.empty() || cache[0] != '/') return {};
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    const std::string folder = cache + "/lumivex";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        chmod(folder.c_str(), 0700);
    if (!OwnFolder(folder, 077)) return {};
    return folder + "/";
}

}  // namespace

std::string InstanceFilePath(const std::string& name, const std::string& suffix) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && OwnFolder(runtime, 022))
        return std::string(runtime) + "/" + name + suffix;
    const std::string folder = PrivateLockFolder();
    if (folder.empty()) return {};
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return folder + name + "-" + host + suffix;
}

std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return h;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return {};
}

InstanceLock TakeLockFile(const std::string& name) {
    const std::string path = InstanceFilePath(name, ".lock");
    if (path.empty()) return {nullptr, LockState::Failed};
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {nullptr, LockState::Failed};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return {nullptr, held ? LockState::HeldElsewhere : LockState::Failed};
    }
    return {LockOf(fd), LockState::Owned};
}

void ReleaseLockFile(LockHandle lock) {
    if (lock != nullptr) flock(FdOf(lock), LOCK_UN);
}

void CloseLockFile(LockHandle lock) {
    if (lock != nullptr) close(FdOf(lock));
}

}  // namespace lumivex::qt
