// What every part of the harness uses: waiting on a condition, and the folder where the runs leave
// screenshots and logs. Nothing here measures time for an assertion: waits poll with generous
// timeouts, so a loaded machine is only slower.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "TempDir.h"

namespace lumivex::e2e {

using namespace std::chrono_literals;
using test::TempDir;

// Generous default for every wait: a loaded 2-core machine can be slow to start Qt or Wine.
inline constexpr std::chrono::milliseconds kDefaultTimeout = 20s;

// Polls cond every `poll` until it holds or the timeout passes; returns its last value.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kDefaultTimeout,
               std::chrono::milliseconds poll = 20ms);

// Folder for screenshots and logs of the runs (created on demand).
std::filesystem::path ArtifactDir();
// A name safe for a file, e.g. "Suite.Case/1" -> "Suite_Case_1".
std::string SafeFileName(std::string name);
// "Suite.Case" of the running test; "unknown" outside one.
std::string CurrentTestName();

}  // namespace lumivex::e2e
