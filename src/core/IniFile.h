// The settings file's text: a Windows-style INI file. The core reads values as text and decides
// what they mean (ParseIniInteger, defaults, ranges); a desktop reads and writes the file through
// Desktop::ReadSettingsFile / WriteSettingsFile. IniText is the project's own INI code, used where
// the system has no profile functions (posix/IniFile.h puts it on disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniValue.h"

namespace lumivex {

// A write that could not be made; the message names the file's full path.
class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of the write error for a path.
std::string IniWriteErrorMessage(const std::string& path);

// A whole number in the signed 32-bit range: decimal with an optional sign, or hexadecimal with a
// "$" or "0x" prefix, blanks around it ignored. Anything else is no number.
std::optional<int32_t> ParseIniInteger(std::string_view text);

// One change to the file's bytes: [begin, end) replaced by text (end == begin: an insertion).
struct IniEdit {
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

// The bytes of a settings file, kept as they are: 8-bit text (with or without a UTF-8 byte-order
// mark) or UTF-16 with a byte-order mark in either byte order. Lines end with CR LF, LF or CR.
// Every operation is one pass over the bytes.
class IniText {
public:
    explicit IniText(std::string bytes = {});
    // Takes `size` bytes read straight into a buffer of their own (never zero-filled first).
    IniText(std::unique_ptr<char[]> bytes, size_t size);
    IniText(const IniText&) = delete;
    IniText& operator=(const IniText&) = delete;

    // False for bytes no INI file can be: UTF-16 with an odd number of bytes. Such a file is not
    // read and must not be overwritten.
    bool Readable() const { return readable_; }
    bool Utf16() const { return width_ == 2; }

    // Fills each value's text from the first section of its name and the first key of its name in
    // it: the text after "=", blanks around it and one pair of matching quotes removed. Empty when
    // the section or the key is missing.
    void Read(std::vector<IniValue>& values) const;

    // The edits that write the values, in file order. A key that is there keeps its line, its
    // spelling and its place: only what follows the key changes to "=" text. A missing key goes
    // after the last non-blank line of its section; a missing section goes at the end, after a
    // blank line. New lines take the file's own line end (CR LF in a file that has none) and its
    // encoding. A later value for the same key wins. Every byte not edited stays.
    std::vector<IniEdit> Plan(const std::vector<IniValue>& values) const;

    // The file with the values written, handed to sink in consecutive pieces.
    void Write(const std::vector<IniValue>& values, const std::function<void(std::string_view)>& sink) const;
    std::string Written(const std::vector<IniValue>& values) const;

private:
    void Detect();

    std::string string_;
    std::unique_ptr<char[]> buffer_;
    std::string_view bytes_;
    size_t width_ = 1;       // bytes per code unit
    bool bigEndian_ = false;
    size_t begin_ = 0;       // first byte after the byte-order mark
    bool readable_ = true;
};

}  // namespace lumivex
