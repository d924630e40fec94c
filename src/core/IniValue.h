// What the core and a desktop hand each other of the settings file: one value.
#pragma once

#include <string>

namespace lumivex {

// One value of the file by section and key (names match without regard to ASCII case), as UTF-8
// text. Names and texts hold no line ends; a key holds no "=", a section no "]".
struct IniValue {
    std::string section;
    std::string key;
    std::string text;
};

}  // namespace lumivex
