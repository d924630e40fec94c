// The instance lock lives in posix/InstanceLock.h. This name stays only until the Wayland desktop
// includes that header itself.
#pragma once

#include "posix/InstanceLock.h"

namespace lumivex::qt {
using posix::InstanceFilePath;
}  // namespace lumivex::qt
