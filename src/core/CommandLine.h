// The command line: the one option that starts tracking from anywhere (a key bound by the
// desktop runs it), and on Linux the usage. Windows takes /start, -start and --start in any case
// and ignores everything else, as the program always ignored its arguments; Linux takes --start
// and --help, and names every other argument on the error stream.
#pragma once

#include <string>
#include <vector>

#include "core/Application.h"

namespace lumivex {

enum class OptionStyle { Windows, Linux };

struct CommandLine {
    Launch launch = Launch::Plain;
    bool help = false;                 // Linux: print the usage and end
    std::vector<std::string> unknown;  // Linux: said on the error stream; nothing else changes
};

// The arguments after the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& args, OptionStyle style);

}  // namespace lumivex
