// Entry point of Lumivex.exe. Arguments are ignored: the program has no options.
#include "Win32Desktop.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    lumivex::win32::Win32Desktop desktop(instance);
    return lumivex::RunApplication(desktop);
}
