// End-to-end test harness, shared by the Linux and the Wine end-to-end tests: private X servers,
// child processes, windows, XTest input, the screen's pixels and a window manager of its own. Everything observes from outside,
// through the X server, as a user (or a window manager) would.
#pragma once

#include "Basics.h"
#include "Input.h"
#include "Pixels.h"
#include "Process.h"
#include "WindowManager.h"
#include "XServer.h"
#include "XWindows.h"
