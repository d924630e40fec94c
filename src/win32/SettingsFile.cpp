// The settings file through the system's profile functions, as the file has always been read and
// written: they bring UTF-16 files, quoted values and writes in place that keep the file's
// security and attributes. What the texts mean is the core's business.
#include <vector>

#include "core/IniFile.h"
#include "win32/Utf16.h"
#include "win32/Win32Desktop.h"

namespace lumivex::win32 {

bool Win32Desktop::ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) {
    const std::wstring file = Wide(path);
    std::vector<wchar_t> buffer(256);
    for (IniValue& v : values) {
        const std::wstring section = Wide(v.section), key = Wide(v.key);
        for (;;) {
            const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), file.c_str());
            // A value that filled the buffer may have been cut: read it again with more room.
            if (n + 1 < buffer.size() || buffer.size() >= 65536) {
                v.text = Utf8(std::wstring(buffer.data(), n));
                break;
            }
            buffer.resize(buffer.size() * 4);
        }
    }
    // The profile functions do not tell a missing file from an unreadable one; neither do they
    // overwrite a file they cannot read.
    return true;
}

void Win32Desktop::WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) {
    const std::wstring file = Wide(path);
    for (const IniValue& v : values)
        if (!WritePrivateProfileStringW(Wide(v.section).c_str(), Wide(v.key).c_str(), Wide(v.text).c_str(), file.c_str()))
            throw IniFileError(IniWriteErrorMessage(path));
    // Flushes what the system may still hold for the file.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
}

}  // namespace lumivex::win32
