// Renamed qt/CoordWindow.h; this name stays only until the Wayland desktop includes that.
#pragma once

#include "qt/CoordWindow.h"
