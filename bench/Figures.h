// What the benchmark programs share to print their figures: the medians and spreads of samples,
// and a process's memory as the kernel reports it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

namespace lumivex::bench {

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// "median M ms (range A-B, mean E) of N".
inline std::string Spread(const std::vector<double>& v) {
    if (v.empty()) return "no samples";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    double sum = 0;
    for (double d : v) sum += d;
    char text[160];
    std::snprintf(text, sizeof text, "median %.1f ms (range %.1f-%.1f, mean %.1f) of %zu", Median(v), *lo, *hi,
                  sum / static_cast<double>(v.size()), v.size());
    return text;
}

// A field of /proc/PID/status in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return -1;
}

// The process running the executable at `path` (the program itself, not a wrapper that changed
// the user); 0 when none is.
inline pid_t ProgramPid(const std::string& path) {
    pid_t found = 0;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            char exe[4096];
            const std::string link = std::string("/proc/") + e->d_name + "/exe";
            const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
            if (n <= 0) continue;
            exe[n] = 0;
            if (path == exe) found = std::atoi(e->d_name);
        }
        closedir(d);
    }
    return found;
}

}  // namespace lumivex::bench
