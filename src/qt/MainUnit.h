// Renamed qt/MainWindow.h; this name stays only until the Wayland desktop includes that.
#pragma once

#include "qt/MainWindow.h"
