// A temporary folder for one test (or one run), with a name nobody else has: made at construction,
// removed with everything in it at destruction. Others may look into it (a test that runs code as
// another user needs that); what must stay private gets a folder of its own inside. Shared by the
// unit and the end-to-end tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lumivex::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "lumivex-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + pattern);
        path_ = pattern;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder as text, ending in a separator.
    std::string Dir() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

}  // namespace lumivex::test
