// The single-instance lock on Linux: a file held with flock, in the user's runtime folder, else in
// a folder of the user's own inside the cache folder (one lock per machine there, as a home folder
// may be shared). The handle carries the file descriptor.
#pragma once

#include <string>

#include "core/Desktop.h"

namespace lumivex::posix {

InstanceLock TakeLockFile(const std::string& name);
void ReleaseLockFile(LockHandle lock);
void CloseLockFile(LockHandle lock);
// The path of a per-machine file of the instance beside the lock ("<folder>/<name>[-<host>]<suffix>");
// empty when no private folder can be had.
std::string InstanceFilePath(const std::string& name, const std::string& suffix);

// $HOME, else the user's entry in the password database; empty when neither is known.
std::string HomeFolder();

}  // namespace lumivex::posix
