// Cost of the core's own work per input event, with a desktop that does nothing.
#include <benchmark/benchmark.h>

#include "core/CoordUnit.h"
#include "core/DesktopUnit.h"
#include "core/MainUnit.h"
#include "core/Events.h"
#include "core/Picture.h"

namespace lumivex {
namespace {

// Answers the core's calls to the desktop with constants or nothing, so what the timed loops
// measure is the core's own work. MouseMove takes a TMainForm through its start sequence on this
// desktop and then delivers mouse events to it; BandMove leaves the desktop out and draws outlines
// straight into a buffer in memory. Both do their setup before the loop, where it is not timed.
// The fixed answers have to agree with each other, as the screen sizes do.
class NullDesktop final : public Desktop {
public:
    InstanceLock AcquireInstanceLock(const std::string&) override { return {}; }
    void ReleaseInstanceLock(LockHandle) override {}
    void CloseInstanceLock(LockHandle) override {}
    WindowHandle FindTopLevelWindow(const char*, const std::string&) override { return nullptr; }
    void SetForegroundWindow(WindowHandle) override {}
    bool InitializeApplication(const std::string&) override { return true; }
    void RunMessageLoop() override {}
    void ShowError(const std::string&) override {}
    std::string ExecutablePath() override { return "/nonexistent/lumivex"; }
    const char* PathSeparators() override { return "/"; }
    std::string SettingsDirectory(const std::string& exeDir) override { return exeDir; }
    bool ReadSettingsFile(const std::string&, std::vector<IniValue>&) override { return true; }
    void WriteSettingsFile(const std::string&, const std::vector<IniValue>&) override {}
    // Must stay the union of the two monitors below: 1920 + 1920 wide, 1080 high.
    Rect VirtualScreen() override { return {0, 0, 3840, 1080}; }
    void EnumDisplayMonitors(const Rect&, MonitorEnumCallback cb) override {
        cb(MonitorHandle{1}, {0, 0, 1920, 1080}, 96);
        cb(MonitorHandle{2}, {1920, 0, 3840, 1080}, 96);
    }
    // The first monitor is the answer for every point, even one with x of 1920 or more, which lies
    // on the second.
    MonitorHandle MonitorFromPoint(Point) override { return MonitorHandle{1}; }
    Point CursorPos() override { return {}; }
    void CreateMainWindow() override {}
    void SetMainVisible(bool) override {}
    void ActivateMainWindow() override {}
    Point MainWindowPos() override { return {}; }
    void SetMainWindowPos(Point) override {}
    void CloseMainWindow() override {}
    void SetStartTimer(bool, int) override {}
    // The two kinds get different, non-zero handles, 1 for the keyboard and 2 otherwise, so they
    // can be told apart.
    HookHandle SetHook(HookKind k) override { return HookHandle{k == HookKind::Keyboard ? 1u : 2u}; }
    void Unhook(HookHandle) override {}
    int CreateCoordWindow(const layout::CoordMetrics&) override { return 55; }
    int SetCoordDpi(const layout::CoordMetrics&) override { return 55; }
    void DestroyCoordWindow() override {}
    void SetCoordGeometry(const Rect&) override {}
    // The width follows the text at 6 per character, so it changes as coordinates gain or lose
    // digits: 9 characters give 54, 10 give 60.
    int SetCoordPosText(const std::string& t) override { return static_cast<int>(t.size()) * 6; }
    void SetCoordSizeText(const std::string&) override {}
    void ShowCoordWindow() override {}
    void HideCoordWindow() override {}
    void SetCoordMouseHold(bool) override {}
    Point CreateDesktopWindow(int w, int h) override { return {w, h}; }
    void DestroyDesktopWindow() override {}
    void SetDesktopGeometry(const Rect&) override {}
    CaptureResult CaptureScreen(const Rect&) override { return {}; }
    void ShowDesktopWindow() override {}
    void HideDesktopWindow() override {}
    void InvalidateDesktop() override {}
    void InvalidateDesktopRect(const Rect&) override {}
    void DrawFocusRect(const Rect&) override {}
    FocusHolder FocusedWindow() override { return FocusHolder::Snapshot; }
    const char* LineBreak() override { return "\n"; }
    void SetClipboardText(const std::string&) override {}
    void MoveCursorTo(Point) override {}
    void RunSettingDialog(TSettingForm&) override {}
    void RunVersionDialog(TVersionForm&) override {}
    std::string HelpDocument() override { return "Lumivex.chm"; }
    WindowHandle FindHelpViewer() override { return nullptr; }
    ProcessHandle OpenHelpViewer(const std::string&) override { return nullptr; }
    void CloseHelpViewer(WindowHandle) override {}
};

// One mouse move while tracking: texts, width, placement (with a clamp every so often).
void MouseMove(benchmark::State& state) {
    // Declared before the form, which holds on to it, so that it is destroyed after the form.
    NullDesktop desk;
    TMainForm form(desk);
    form.FormCreate();
    form.BTNstartClick();
    // SetStartTimer does nothing on this desktop, so the timer's handler is called by hand, after
    // the click that would have started it.
    form.TMmainTimer();
    MouseEvent e{};
    int i = 0;
    for (auto _ : state) {
        // Steps of 7 and 3 wrap at the edges of the virtual screen, so each point stays inside it
        // and both monitors are crossed: i 548 gives x 3836, i 549 gives 3843 - 3840 = 3.
        e.point = {(i * 7) % 3840, (i * 3) % 1080};
        ++i;
        Deliver(desk, e);
    }
    // Runs after the loop, so closing is not part of the time per move.
    form.FormClose();
}
BENCHMARK(MouseMove);

// One band move on a 3840 x 2160 picture: two inverting outline draws of a large rectangle.
void BandMove(benchmark::State& state) {
    // Allocated and zeroed once, about 33 MB, outside the timed loop.
    std::vector<uint32_t> pixels(3840u * 2160u);
    // The last value is the length of a row in bytes, 4 per pixel: 15360. The buffer only points
    // into `pixels`, which must outlive it.
    PixelBuffer p{reinterpret_cast<uint8_t*>(pixels.data()), 3840, 2160, 3840 * 4};
    int i = 0;
    for (auto _ : state) {
        // The pair stands for the old and the new outline of one move, one pixel apart to the
        // right and below. The right edge cycles with i: 130 gives 2030 here and 2031 in the next
        // call. At its largest, 2100, it is still within the picture.
        InvertDottedOutline(p, {100, 100, 2000 + i % 100, 1500});
        InvertDottedOutline(p, {100, 100, 2001 + i % 100, 1501});
        ++i;
        // Makes the compiler treat the pixels as read, so it cannot drop the drawing as work
        // without effect.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BandMove);

}  // namespace
}  // namespace lumivex

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
