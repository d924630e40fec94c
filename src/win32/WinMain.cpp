// Entry point of Lumivex.exe. Arguments are ignored: the program has no options.
#include "core/Application.h"
#include "win32/Dpi.h"
#include "win32/Win32Desktop.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before any window: every coordinate physical, every window at its own monitor's DPI.
    lumivex::win32::EnablePerMonitorDpiAwareness();
    lumivex::win32::Win32Desktop desktop(instance);
    return lumivex::RunApplication(desktop);
}
