// A headless sway for the Wayland tests: run as the ordinary test user (sway refuses root) in a
// runtime folder of its own, two outputs side by side (the second one made at run time and
// scaled), a blank cursor so screenshots compare pixel for pixel. Observed with grim and swaymsg;
// driven through clients of our own, which run as the same user. Nested, it is a sway on the
// Wayland backend inside a headless one: each of its outputs is a window of the outer sway, and
// closing that window takes the output away (headless outputs can be neither removed nor disabled).
//
// Every process started here dies with the test process (parent-death signal), so a test that
// crashes leaves no compositor behind.
#pragma once

#include "E2eHarness.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace lumivex::e2e::wayland {

// The unprivileged account scripts/setup creates.
inline constexpr const char* kTestUser = "lumivex-e2e";

struct SwayOutput {
    std::string name;
    Geometry layout;  // logical units
    int pixelWidth = 0, pixelHeight = 0;
    double scale = 1;
};

// A process run as the test user (the common launcher: its own process group, dies with the test)
// with exactly the given environment, stdout and stderr into a log, stdin from a pipe this side
// writes. Ends its group on destruction.
class UserProcess {
public:
    UserProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::filesystem::path& log);
    ~UserProcess();
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    pid_t Pid() const;
    bool Running();
    void Kill();
    bool WriteLine(const std::string& line);
    std::string Output() const;  // the log so far
    // Waits until the log has a line starting with `prefix` after the first `skip` such lines;
    // returns it.
    std::optional<std::string> WaitForLine(const std::string& prefix, size_t skip = 0,
                                           std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits until the log has exactly this line.
    bool WaitForExactLine(const std::string& line, std::chrono::milliseconds timeout = kDefaultTimeout);
    size_t CountLines(const std::string& prefix) const;

private:
    std::unique_ptr<Process> process_;
    std::filesystem::path log_;
};

// An Xcursor theme `theme` under `icons`: each cursor a square of one colour, hot spot at its
// top-left corner.
struct CursorImage {
    std::vector<std::string> names;
    int size = 1;       // pixels
    uint32_t argb = 0;  // premultiplied
};
void WriteCursorTheme(const std::filesystem::path& icons, const std::string& theme,
                      const std::vector<CursorImage>& cursors);

// Qt's own notes in a program's output (its lines "qt.CATEGORY: ..."), one a line; empty when
// there are none, as on a normal run.
inline std::string QtNotes(const std::string& output) {
    std::string notes;
    for (size_t at = 0; at < output.size();) {
        const size_t end = std::min(output.find('\n', at), output.size());
        if (output.compare(at, 3, "qt.") == 0) notes += output.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return notes;
}

// Runs a command as the test user to its end; its stdout, or nullopt if it failed.
std::optional<std::string> RunAsUser(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     std::chrono::milliseconds timeout = kDefaultTimeout);

class Sway {
public:
    enum class Backend { Headless, Nested };
    // HEADLESS-1 640x480 at 0,0 (scale 1) and HEADLESS-2 800x600 pixels at scale 2 (400x300
    // logical) at 640,0; nested, the same named WL-1 and WL-2.
    explicit Sway(Backend backend = Backend::Headless);
    ~Sway();
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    // The environment a client of this compositor needs (runtime folder, display, sway socket).
    const std::vector<std::string>& ClientEnv() const { return env_; }
    const std::filesystem::path& Dir() const { return dir_; }
    std::vector<SwayOutput> Outputs();
    Geometry LayoutBounds();  // the union of the outputs, logical units
    bool Msg(const std::string& command);  // swaymsg COMMAND; true if sway accepted it
    // The output's name: the first (0) or the second (1), as this backend names them.
    std::string OutputName(int i) const;
    // Nested: closes the outer window that is the output `name`, which takes the output away.
    bool CloseNestedOutput(const std::string& name);
    std::string Tree();                    // swaymsg -t get_tree, raw JSON
    // grim of one output, physical pixels; nullopt if grim failed.
    std::optional<Image> Screenshot(const std::string& output);
    // Starts a client of ours (argv[0] a path) with its log in the test's folder.
    std::unique_ptr<UserProcess> Start(const std::vector<std::string>& argv, const std::string& logName);
    // Starts the test window `program` in one colour (0xRRGGBB) on `output`, focused first, and
    // waits until `seen` holds for a picture of that output; `why` is empty when it did.
    std::unique_ptr<UserProcess> ShowWindow(const std::string& program, const std::string& output, uint32_t rgb,
                                            const std::string& id, const std::function<bool(const Image&)>& seen,
                                            std::string& why);
    // A session bus of the test's own that starts nothing by itself (no service installed on the
    // machine, a real portal say, can answer in a stand-in's place); null and why when it does not
    // come up. Its clients connect to BusAddress().
    std::unique_ptr<UserProcess> StartPrivateBus(std::string& why);
    std::string BusAddress() const;
    // The title of the window with the focus: in the tree, the first name after "focused": true.
    std::string FocusedTitle();

private:
    // Starts sway with `config` in the runtime folder `run`; its display and IPC socket.
    std::unique_ptr<UserProcess> Launch(const std::string& config, const std::filesystem::path& run,
                                        const std::vector<std::string>& env, const std::string& logName,
                                        std::string& display, std::string& ipc);

    std::filesystem::path dir_;
    Backend backend_;
    std::vector<std::string> env_, outerEnv_;
    std::unique_ptr<UserProcess> outer_, sway_;
    int shots_ = 0;
};

}  // namespace lumivex::e2e::wayland
