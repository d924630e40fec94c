/*
 * Opens the folder once and judges owner and permission bits through that descriptor, so the
 * folder checked is the one returned.
 */
#include "posix/OwnFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lumivex::posix {

OwnedFd OpenOwnFolder(const std::string& path, mode_t closed, std::string* why) {
    OwnedFd folder(open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder.Valid() || fstat(folder.Get(), &st) != 0) {
        if (why != nullptr) *why = "no folder " + path + ": " + std::strerror(errno);
        return OwnedFd();
    }
    // With mode 0755, a `closed` of 022 leaves 0 and passes, while 077 leaves 055 and the folder
    // is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & closed) != 0) {
        if (why != nullptr)
            *why = path + " is not a folder of this user's own closed to others";
        return OwnedFd();
    }
    return folder;
}

}  // namespace lumivex::posix
