// The settings file at 100 MB, as the program meets it at start and at close: one load of its four
// values and one save of them, each with its time and its peak memory, next to the file's size.
// The program's sections stand at the very end, so the whole file is passed. Figures only;
// time-boxed: each operation runs at most three times and the whole at most a few minutes.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "posix/IniFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = 100'000'000;
constexpr auto kBudget = std::chrono::seconds(60);  // for all runs of one file

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

// Starts a new peak at the present resident size (Linux: clear_refs 5).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `line` repeated up to kSize bytes, then the program's two sections.
uintmax_t MakeFile(const fs::path& path, const std::string& head, const std::string& line, size_t& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    out << head;
    size_t written = head.size();
    lines = 1;
    while (written + block.size() <= kSize) {
        out << block;
        written += block.size();
        lines += block.size() / line.size();
    }
    while (written + line.size() <= kSize) {
        out << line;
        written += line.size();
        ++lines;
    }
    out << "[Form]\r\nLeft=100\r\nTop=50\r\n[Setting]\r\nDposx=12\r\nDposy=7\r\n";
    lines += 6;
    out.close();
    return fs::file_size(path);
}

std::vector<lumivex::IniValue> Values() {
    return {{"Form", "Left", {}}, {"Form", "Top", {}}, {"Setting", "Dposx", {}}, {"Setting", "Dposy", {}}};
}

struct Figure {
    double best = 1e9;  // wall clock
    double cpu = 1e9;   // user + system time of that run
    long peakKb = 0;
};

double CpuSeconds() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class F>
Figure Measure(F&& op, Clock::time_point deadline) {
    Figure f;
    for (int run = 0; run < 3 && (run == 0 || Clock::now() < deadline); ++run) {
        ResetPeak();
        const long base = StatusKb("VmRSS:");
        const auto start = Clock::now();
        const double cpu = CpuSeconds();
        op();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (s < f.best) {
            f.best = s;
            f.cpu = CpuSeconds() - cpu;
        }
        f.peakKb = std::max(f.peakKb, StatusKb("VmHWM:") - base);
    }
    return f;
}

void Bench(const fs::path& dir, const char* what, const std::string& head, const std::string& line) {
    const fs::path path = dir / "Lumivex.ini";
    size_t lines = 0;
    const double mb = static_cast<double>(MakeFile(path, head, line, lines)) / 1e6;
    const auto deadline = Clock::now() + kBudget;
    bool ok = true;
    const Figure load = Measure(
        [&] {
            std::vector<lumivex::IniValue> v = Values();
            ok = lumivex::posix::ReadIniFile(path.string(), v) && v[3].text == "7";
        },
        deadline);
    int save = 0;
    const Figure saved = Measure(
        [&] {
            std::vector<lumivex::IniValue> v = Values();
            for (auto& value : v) value.text = std::to_string(++save);
            lumivex::posix::WriteIniFile(path.string(), v);
        },
        deadline);
    const auto megabytes = [](long kb) { return static_cast<double>(kb) / 1e3; };
    const auto ratio = [&](long kb) { return megabytes(kb) / mb; };
    std::printf("%-20s %5.1f MB %8zu lines | load %5.3f s (cpu %5.3f), peak %5.1f MB (%.2fx) | "
                "save %5.3f s (cpu %5.3f), peak %5.1f MB (%.2fx)%s\n",
                what, mb, lines, load.best, load.cpu, megabytes(load.peakKb), ratio(load.peakKb), saved.best, saved.cpu,
                megabytes(saved.peakKb), ratio(saved.peakKb), ok ? "" : "  VALUES NOT READ");
    fs::remove(path);
}

}  // namespace

int main() {
    alarm(600);  // a pass that went quadratic ends the run instead of holding the machine
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") / ("lumivex-settings-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::printf("settings file: one load (read and one pass for the four values) and one save (one pass, write, "
                "fsync, rename); best of up to 3 runs, wall clock and cpu time; peak = resident memory above the start of "
                "the operation\n");
    Bench(dir, "20 M short lines", "[Big]\r\n", "a=1\r\n");
    Bench(dir, "100 MB of comments", "", "; a comment line of the user's, kept as it is...\r\n");
    fs::remove_all(dir);
}
