// Entry point of Lumivex.exe. The one option, /start (also -start, --start, in any case), starts
// tracking; every other argument is ignored.
#include "win32/Win32Desktop.h"  // windows.h first

#include <shellapi.h>

#include <string>
#include <vector>

#include "core/Application.h"
#include "core/CommandLine.h"
#include "win32/Dpi.h"
#include "win32/Utf16.h"

namespace {

std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(lumivex::win32::Utf8(argv[i]));
    LocalFree(argv);
    return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const lumivex::CommandLine line = lumivex::ParseCommandLine(Arguments(), lumivex::OptionStyle::Windows);
    // Before any window: every coordinate physical, every window at its own monitor's DPI.
    lumivex::win32::EnablePerMonitorDpiAwareness();
    lumivex::win32::Win32Desktop desktop(instance);
    return lumivex::RunApplication(desktop, line.launch);
}
