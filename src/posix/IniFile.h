// The settings file on disk where the system has no profile functions (Linux): one read per load,
// one replacement per save.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/IniFile.h"

namespace lumivex::posix {

// Fills the values' texts from the file (IniText::Read); a missing file gives empty texts. False
// when the file is there but could not be read (a folder, no read permission, a link loop, no
// regular file, odd-sized UTF-16): the texts are then empty and the file must not be overwritten.
// Never throws.
bool ReadIniFile(const std::string& path, std::vector<IniValue>& values) noexcept;

// The system calls of a save that only a failing disk refuses; tests hand in failing ones.
struct IniSaveCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
const IniSaveCalls& SystemSaveCalls();

// Writes the values into the file (IniText::Write), creating the file and its folder as needed.
// A symbolic link stays and its target is written; the file keeps its mode and owner. The new
// text goes into an exclusive temporary file beside the target, reaches the disk, then replaces
// the target in one rename; a failure at any step removes the temporary and leaves the file as it
// was. Temporaries left by an earlier crash are removed. Throws IniFileError (naming path) when
// the file cannot be read or written, is read-only, or its owner cannot be kept.
void WriteIniFile(const std::string& path, const std::vector<IniValue>& values,
                  const IniSaveCalls& calls = SystemSaveCalls());

}  // namespace lumivex::posix
