#include "posix/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "posix/OwnedFd.h"

namespace lumivex::posix {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class State { Read, Missing, Failed };

struct Loaded {
    State state = State::Failed;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    struct stat info {};
};

// Room for n bytes, not zero-filled. A large buffer asks for huge pages: reading 100 MB into
// ordinary ones costs tens of thousands of page faults, several times the read itself.
std::unique_ptr<char[]> Buffer(size_t n) {
    std::unique_ptr<char[]> buffer(new char[n > 0 ? n : 1]);
#ifdef MADV_HUGEPAGE
    if (n >= (8u << 20)) {
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.get()) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.get()) + n) & ~(page - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return buffer;
}

// The whole file in one read. Only a regular file counts: a folder, a FIFO or a device is no
// settings file (and opening without blocking keeps a FIFO from stopping the program).
Loaded Load(const std::string& path) noexcept {
    Loaded out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        out.state = errno == ENOENT ? State::Missing : State::Failed;
        return out;
    }
    try {
        if (fstat(fd, &out.info) == 0 && S_ISREG(out.info.st_mode)) {
            size_t room = static_cast<size_t>(out.info.st_size);
            out.bytes = Buffer(room);
            for (;;) {
                if (out.size == room) {  // the file grew since fstat: make room for more
                    char probe[4096];
                    const ssize_t n = read(fd, probe, sizeof probe);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        if (n == 0) out.state = State::Read;
                        break;
                    }
                    room = 2 * room + sizeof probe;
                    std::unique_ptr<char[]> bigger = Buffer(room);
                    std::memcpy(bigger.get(), out.bytes.get(), out.size);
                    std::memcpy(bigger.get() + out.size, probe, static_cast<size_t>(n));
                    out.bytes = std::move(bigger);
                    out.size += static_cast<size_t>(n);
                    continue;
                }
                const ssize_t n = read(fd, out.bytes.get() + out.size, room - out.size);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                if (n == 0) {
                    out.state = State::Read;
                    break;
                }
                out.size += static_cast<size_t>(n);
            }
        }
    } catch (...) {  // no memory for it: as unreadable as any other failure
    }
    close(fd);
    if (out.state != State::Read) {
        out.bytes.reset();
        out.size = 0;
    }
    return out;
}

// The file a path names once its symbolic links are followed (the links themselves stay). False
// for a loop or a link that cannot be read.
bool FollowLinks(std::string path, std::string& target) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return false;
            target = path;  // a file still to be made
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(4096, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
        link.resize(static_cast<size_t>(n));
        path = link[0] == '/' ? link : FolderOf(path) + link;
    }
    return false;
}

bool IsTempSuffix(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// Our own temporaries a crash left beside the file: name + ".tmp" + up to ten letters or digits,
// plain files of this user. Nothing else is touched.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = name + ".tmp";
    while (const dirent* e = readdir(dir)) {
        const std::string_view entry = e->d_name;
        if (entry.size() <= prefix.size() || entry.substr(0, prefix.size()) != prefix ||
            !IsTempSuffix(entry.substr(prefix.size())))
            continue;
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// The new text's file until it replaces the target; removed unless Keep was called.
class TempFile {
public:
    ~TempFile() {
        fd_.Close();
        if (!path_.empty()) unlink(path_.c_str());
    }
    bool Create(const std::string& folder, const std::string& name, mode_t mode) {
        static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string path = folder + name + ".tmp";
            for (int i = 0; i < 6; ++i) path += kChars[random() % 36];
            fd_ = OwnedFd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd_.Valid()) {
                path_ = path;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }
    int Fd() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }
    bool Close() { return fd_.Close(); }
    void Keep() { path_.clear(); }

private:
    OwnedFd fd_;
    std::string path_;
};

}  // namespace

const IniSaveCalls& SystemSaveCalls() {
    static const IniSaveCalls calls{::write, ::fsync, ::rename};
    return calls;
}

bool ReadIniFile(const std::string& path, std::vector<IniValue>& values) noexcept {
    for (IniValue& v : values) v.text.clear();
    Loaded file = Load(path);
    if (file.state == State::Missing) return true;
    if (file.state == State::Failed) return false;
    try {
        const IniText text(std::move(file.bytes), file.size);
        if (!text.Readable()) return false;
        text.Read(values);
        return true;
    } catch (...) {
        for (IniValue& v : values) v.text.clear();
        return false;
    }
}

void WriteIniFile(const std::string& path, const std::vector<IniValue>& values, const IniSaveCalls& calls) {
    const auto fail = [&] { throw IniFileError(IniWriteErrorMessage(path)); };

    if (const std::string folder = FolderOf(path); !folder.empty()) {
        std::error_code ec;  // a folder that cannot be made shows below
        std::filesystem::create_directories(folder, ec);
    }
    std::string target;
    if (!FollowLinks(path, target)) fail();
    Loaded old = Load(target);
    // What could not be read is never overwritten; a read-only file stays as the user made it.
    if (old.state == State::Failed) fail();
    const bool exists = old.state == State::Read;
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail();
    const IniText text(std::move(old.bytes), old.size);
    if (!text.Readable()) fail();

    const std::string folder = FolderOf(target), name = NameOf(target);
    RemoveStaleTemporaries(folder, name);
    TempFile temp;
    if (!temp.Create(folder, name, exists ? 0600 : 0666)) fail();
    if (exists) {
        struct stat now {};
        if (fstat(temp.Fd(), &now) != 0) fail();
        if ((now.st_uid != old.info.st_uid || now.st_gid != old.info.st_gid) &&
            fchown(temp.Fd(), old.info.st_uid, old.info.st_gid) != 0)
            fail();
        if (fchmod(temp.Fd(), old.info.st_mode & 07777) != 0) fail();
    }
    text.Write(values, [&](std::string_view piece) {
        while (!piece.empty()) {
            const ssize_t n = calls.write(temp.Fd(), piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail();
            piece.remove_prefix(static_cast<size_t>(n));
        }
    });
    if (calls.fsync(temp.Fd()) != 0 || !temp.Close()) fail();
    if (calls.rename(temp.Path().c_str(), target.c_str()) != 0) fail();
    temp.Keep();
    // The rename itself reaches the disk with the folder.
    const OwnedFd dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) fsync(dir.Get());
}

}  // namespace lumivex::posix
