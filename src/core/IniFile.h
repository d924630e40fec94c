// The settings file: a Windows-style INI text file read and written by our own code, the same on
// every desktop. Section and key names match without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumivex {

// A write that could not be made; the message names the file's full path.
class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole number in the signed 32-bit range: decimal with an optional sign, or hexadecimal with a
// "$" or "0x" prefix, blanks around it ignored. Anything else is no number.
std::optional<int32_t> ParseIniInteger(std::string_view text);

class IniFile {
public:
    // Touches nothing on disk.
    explicit IniFile(std::string path);

    // The key's value, or def when the file, the section or the key is missing or the value is no
    // number. Never fails.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;

    // Writes the value in decimal. Only that key's line changes; every other byte of the file is
    // kept. A missing key is added at the end of its section, a missing section at the end of the
    // file, a missing file (and its folder) is created. The file is replaced in one step, so it is
    // never left half-written. Throws IniFileError if the file cannot be written.
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The text of the write error for a path.
std::string IniWriteErrorMessage(const std::string& path);

}  // namespace lumivex
