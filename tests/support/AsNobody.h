// Code run as the unprivileged account nobody, for tests that run as root: root passes every
// permission and ownership check, which would hide what an ordinary user meets.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <string>

namespace lumivex::test {

inline constexpr uid_t kNobody = 65534;

// Runs f in a child that has become nobody; what f returns comes back as text. Needs root.
inline std::string AsNobody(const std::function<std::string()>& f) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const std::string result = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0
                                       ? f()
                                       : "could not become nobody";
        [[maybe_unused]] ssize_t n = write(pipeFds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

}  // namespace lumivex::test
