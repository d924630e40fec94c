// A folder of this user's own, closed to others: where the instance lock, the hand-over socket and
// their private cache folder may live. Anything another user could write to (or a link to it)
// would let them put their own file at our name first.
#pragma once

#include <sys/types.h>

#include <string>

#include "posix/OwnedFd.h"

namespace lumivex::posix {

// The folder at `path`, held open (O_PATH) so it cannot be swapped behind our back: a real folder,
// not a link, owned by this user, with none of the permission bits in `closed` (022: nobody else
// may write; 077: nobody else may do anything). Invalid when it is not; `why` then says so.
OwnedFd OpenOwnFolder(const std::string& path, mode_t closed, std::string* why = nullptr);

inline bool IsOwnFolder(const std::string& path, mode_t closed) { return OpenOwnFolder(path, closed).Valid(); }

}  // namespace lumivex::posix
