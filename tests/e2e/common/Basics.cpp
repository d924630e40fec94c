/*
 * Gives the tests a polling wait, an artifact folder and names for files and running tests, using
 * nothing but the standard library and GoogleTest.
 */
#include "Basics.h"

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

namespace lumivex::e2e {

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout, std::chrono::milliseconds poll) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) return true;
        // One last check counts a condition that came true during the final sleep.
        if (std::chrono::steady_clock::now() >= end) return cond();
        std::this_thread::sleep_for(poll);
    }
}

std::filesystem::path ArtifactDir() {
    std::filesystem::path dir = LUMIVEX_E2E_ARTIFACT_DIR;
    std::error_code ignored;
    // A failure here does not throw; it shows when something is written into the folder.
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::string SafeFileName(std::string name) {
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
    return name;
}

std::string CurrentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + "." + info->name() : "unknown";
}

}  // namespace lumivex::e2e
