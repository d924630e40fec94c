#include "posix/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix/OwnFolder.h"

namespace lumivex::posix {

namespace {

// A descriptor travels as fd + 1, so that descriptor 0 is not the null handle.
LockHandle LockOf(int fd) { return LockHandle(static_cast<uintptr_t>(fd) + 1); }
int FdOf(LockHandle lock) { return static_cast<int>(lock.Value() - 1); }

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
    // Ours but left open to others (an older umask, a hand-made folder): closed, not refused.
    if (IsOwnFolder(folder, 0) && !IsOwnFolder(folder, 077)) chmod(folder.c_str(), 0700);
    if (!IsOwnFolder(folder, 077)) return {};
    return folder + "/";
}

}  // namespace

std::string InstanceFilePath(const std::string& name, const std::string& suffix) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && IsOwnFolder(runtime, 022))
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
    OwnedFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) return {nullptr, LockState::Failed};
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return {nullptr, errno == EWOULDBLOCK ? LockState::HeldElsewhere : LockState::Failed};
    return {LockOf(fd.Release()), LockState::Owned};
}

void ReleaseLockFile(LockHandle lock) {
    if (lock != nullptr) flock(FdOf(lock), LOCK_UN);
}

void CloseLockFile(LockHandle lock) {
    if (lock != nullptr) close(FdOf(lock));
}

}  // namespace lumivex::posix
