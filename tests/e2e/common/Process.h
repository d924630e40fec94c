// Child processes of the tests, all started one way: without a shell, with this process's
// environment plus the given variables, output into a log, optionally talking through pipes. A
// child dies with the test process, so a crashed or timed-out test leaves nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Basics.h"

namespace lumivex::e2e {

// Variables that replace or add to this process's environment.
using Env = std::vector<std::pair<std::string, std::string>>;

class Process {
public:
    using Env = e2e::Env;
    struct Options {
        Env env;
        std::filesystem::path cwd;  // empty: this process's
        std::filesystem::path log;  // stderr, and stdout unless piped; empty: discarded
        bool pipes = false;         // stdin and stdout through WriteLine and ReadLine
        // The child leads a process group of its own, and ending it ends everything it started.
        // Off for Wine programs: the services they start belong to the prefix's server.
        bool group = true;
        // Stdin through WriteLine while the output goes to the log (pipes takes both).
        bool input = false;
        // false: the child's environment is exactly `env`, nothing of this process's.
        bool inherit = true;
        // Another account to run as (this process must be root); it starts in that account's home
        // unless cwd says otherwise.
        struct Account {
            uid_t uid = 0;
            gid_t gid = 0;
            std::filesystem::path home;
        };
        std::optional<Account> user;
    };
    // argv[0] is found in PATH unless it holds a slash.
    Process(std::vector<std::string> argv, Options options);
    ~Process();  // Kill()
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Exit code (0..255) or 128 + signal; nullopt if still running after the timeout.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = kDefaultTimeout);
    // Ends it (a group: SIGTERM, a grace period, SIGKILL; else SIGKILL) and reaps it.
    void Kill();
    const std::filesystem::path& Log() const { return options_.log; }

    bool WriteLine(const std::string& line);
    // The next line of its stdout; nullopt at end of file or on timeout.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kDefaultTimeout);

private:
    Options options_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    int in_ = -1, out_ = -1;
    std::string buffered_;
};

// Runs a program to its end: its exit code, or nullopt if it was still running at the timeout
// (it is ended then).
std::optional<int> Run(std::vector<std::string> argv, Process::Options options,
                       std::chrono::milliseconds timeout = 120s);

// The processes of this user whose command line contains `command` and whose environment holds
// the entry `variable` ("NAME=value"), e.g. the programs of one Wine prefix.
std::vector<pid_t> FindProcesses(const std::string& command, const std::string& variable);

}  // namespace lumivex::e2e
