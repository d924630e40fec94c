/*
 * Starts a child with its own environment, folder, log and optional pipes, and follows it until it
 * is reaped. All the child needs is built before the fork; afterwards the parent keeps the pid and
 * its ends of the pipes. Running polls and stores the decoded result in status_, which WaitExit
 * returns and which keeps later calls from signalling a pid that is no longer the child's. The
 * destructor kills a child that still runs. FindProcesses stands apart and searches /proc, whoever
 * started the processes.
 */
#include "Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lumivex::e2e {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> MergedEnvironment(const Env& env, bool inherit) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; inherit && *e; ++e) {
        const std::string s = *e;
        const auto eq = s.find('=');
        if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    // Applied last, so the caller's values replace the inherited ones; the map keeps one entry for
    // each name.
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into the caller's strings, which must stay alive and unchanged until execve.
// The closing null pointer marks the end of the array.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Follows the shell's convention: exit 7 gives 7, and an end by SIGKILL (9) gives 128 + 9 = 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The program's path: as given when it has a slash, else the first executable in PATH.
std::string ResolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string candidate = dirs.substr(at, colon - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = colon + 1;
    }
    throw std::runtime_error("cannot find " + program);
}

void ClosePipe(int (&fds)[2]) {
    for (int& fd : fds)
        if (fd >= 0) close(fd);
}

}  // namespace

// Descriptors without FD_CLOEXEC stay open in the child (Xvfb's -displayfd pipe).
Process::Process(std::vector<std::string> argv, Options options) : options_(std::move(options)) {
    if (argv.empty()) throw std::invalid_argument("no program to run");
    // Looked up here because execve does not search PATH, and because a missing program can still
    // throw before the fork. The PATH used is this process's, not one given in the options.
    const std::string path = ResolveProgram(argv[0]);
    std::vector<std::string> envp = MergedEnvironment(options_.env, options_.inherit);
    auto cargv = CStrings(argv);
    auto cenvp = CStrings(envp);
    const std::string logPath = options_.log.empty() ? std::string("/dev/null") : options_.log.string();
    const bool asUser = options_.user.has_value();
    const Options::Account account = options_.user.value_or(Options::Account{});
    // The given folder wins, then the account's home; with neither the string is empty and the
    // child stays in this process's folder.
    const std::string cwd = !options_.cwd.empty() ? options_.cwd.string() : account.home.string();
    const bool group = options_.group;
    // -1 marks a pipe that was not made: ClosePipe skips it, and the child takes /dev/null or the
    // log in its place.
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    const bool input = options_.pipes || options_.input;
    // Close-on-exec keeps the pipe ends from leaking into started programs, where a stray write
    // end would hold back the end of file. The copies dup2 makes on 0 and 1 do not have the flag
    // and stay open.
    if ((input && pipe2(toChild, O_CLOEXEC) != 0) || (options_.pipes && pipe2(fromChild, O_CLOEXEC) != 0)) {
        ClosePipe(toChild);
        ClosePipe(fromChild);
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();

    // Only async-signal-safe calls between fork and exec: everything is prepared above.
    const pid_t pid = fork();
    if (pid < 0) {
        ClosePipe(toChild);
        ClosePipe(fromChild);
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    if (pid == 0) {
        if (group) setpgid(0, 0);
        // The kernel kills the child when its parent ends. A parent that ended before this call
        // would go unnoticed, hence the comparison after it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent is already gone
        // Blocked and ignored signals survive an exec. WriteLine ignores SIGPIPE in this process,
        // for example, and a child started later would inherit that.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int in = toChild[0] >= 0 ? toChild[0] : open("/dev/null", O_RDONLY);
        // With pipes only standard output goes to the parent; standard error still goes to the
        // log.
        const int out = fromChild[1] >= 0 ? fromChild[1] : log;
        if (in < 0 || out < 0 || log < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(log, 2);
        // The uid goes last, since without root's rights the groups could no longer be changed.
        if (asUser) {
            // The log is open already, wherever it lies. A uid change clears the parent-death
            // signal: set it again.
            if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) _exit(126);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
        }
        // Another user may have no access to the folder, so "/" serves instead; without a user
        // change, a failure ends the child.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0 && (!asUser || chdir("/") != 0)) _exit(127);
        execve(path.c_str(), cargv.data(), cenvp.data());
        _exit(127);
    }
    if (group) setpgid(pid, pid);  // also from here, so the group exists before anyone signals it
    pid_ = pid;
    // The parent gives up the child's ends. If it kept the write end of the output pipe, ReadLine
    // would see no end of file after the child's exit.
    if (input) {
        close(toChild[0]);
        in_ = toChild[1];
    }
    if (options_.pipes) {
        close(fromChild[1]);
        out_ = fromChild[0];
    }
}

Process::~Process() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    Kill();
}

bool Process::Running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = DecodeStatus(status);
        if (options_.group) kill(-pid_, SIGKILL);  // anything it left in its group
        return false;
    }
    return true;
}

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
    // On a timeout status_ is still empty, so the caller gets nullopt and the child keeps running.
    WaitUntil([&] { return !Running(); }, timeout, 10ms);
    return status_;
}

void Process::Kill() {
    if (pid_ <= 0 || !Running()) return;
    // A negative pid addresses the whole process group.
    const pid_t target = options_.group ? -pid_ : pid_;
    int status = 0;
    // A group gets SIGTERM and up to 150 * 20 ms = 3 s to end by itself. When its leader ends,
    // SIGKILL takes whatever is left; a single process is killed without this delay.
    if (options_.group) {
        kill(target, SIGTERM);
        for (int i = 0; i < 150; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                kill(target, SIGKILL);
                status_ = DecodeStatus(status);
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    kill(target, SIGKILL);
    // Waits without a limit, because SIGKILL cannot be caught or ignored; this also removes the
    // zombie.
    waitpid(pid_, &status, 0);
    status_ = DecodeStatus(status);
}

bool Process::WriteLine(const std::string& line) {
    const std::string s = line + "\n";
    signal(SIGPIPE, SIG_IGN);  // a child that has gone is a false here, not the test's end
    return in_ >= 0 && write(in_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

std::optional<std::string> Process::ReadLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read can bring several lines or part of one. "a\nb" gives "a" now and keeps "b" in
        // buffered_ for the next call.
        const size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // The end is fixed once, so output arriving in small pieces does not extend the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

std::optional<int> Run(std::vector<std::string> argv, Process::Options options, std::chrono::milliseconds timeout) {
    Process p(std::move(argv), std::move(options));
    auto status = p.WaitExit(timeout);
    return status;  // still running: ended with p
}

namespace {
// A /proc file of NUL-separated entries, as one string with the NULs kept.
std::string ReadProcFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

std::vector<pid_t> FindProcesses(const std::string& command, const std::string& variable) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A plain substring of the whole command line, so an argument matches as well as the
        // program's name.
        if (ReadProcFile(entry.path() / "cmdline").find(command) == std::string::npos) continue;
        const std::string env = ReadProcFile(entry.path() / "environ");
        // The NULs on both sides make it match whole entries: "A=1" finds neither "A=12" nor
        // "BA=1".
        if (('\0' + env + '\0').find('\0' + variable + '\0') == std::string::npos) continue;
        out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

}  // namespace lumivex::e2e
