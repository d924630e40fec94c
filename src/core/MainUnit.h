// TMainForm: the main window and the hub of the program. It holds the program-wide state and makes
// every decision: start-up and close order, commands, tracking, overlay placement, settings,
// help and the dialog launchers. The desktop only carries out what it asks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Desktop.h"
#include "core/Events.h"

namespace lumivex {

class TCoordForm;
class TDesktopForm;

struct MonitorEntry {
    MonitorHandle Handle;
    Rect Bounds;
    int Dpi = layout::DesignDpi;  // pixels per inch; the overlay on this monitor is scaled by it
};

inline constexpr int MaxMonitors = 32;
inline constexpr int StartDelayMs = 200;

class TMainForm {
public:
    // Sets MainForm to this object first: the monitor enumeration reaches the table through it.
    explicit TMainForm(Desktop& desktop);
    ~TMainForm();  // destroys the overlay and the snapshot window if FormClose did not
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    void FormCreate();
    void FormClose();

    // Commands: each makes exactly one call.
    void BTNstartClick() { StartTracking(); }
    void PMIstartClick() { StartTracking(); }
    void PMIsettingClick() { ShowSettingDialog(); }
    void PMIhelpClick() { OpenHelp(); }
    void PMIversionClick() { ShowVersionDialog(); }
    void PMIexitClick() { desktop_.CloseMainWindow(); }

    // Tracking.
    void StartTracking();
    // A start asked from outside (another start's hand-over, the command line): the button's start,
    // taken only while the program is idle: not while starting or tracking, nor while a dialog or
    // an error box of it is open. True when tracking started.
    bool StartRequest();
    void TMmainTimer();
    void InstallHooks();
    void RemoveHooks();
    void EndTracking();
    // A capture left pending by the start tick has its answer: the frozen screen and the overlay
    // appear, or tracking ends and the user is told why. A late answer (after Esc) does nothing.
    void CaptureFinished(const CaptureEvent& e);
    // What covered the screen is gone: tracking ends and the user is told why.
    void CoverLost(CaptureProblem problem);
    // The desktop's monitors changed: the next start reads them again (tracking now goes on with
    // the table it has; a monitor gone simply gets no more input).
    void ScreensChanged() { screensChanged_ = true; }
    // The global input while the hooks are in: what the keyboard and mouse hooks decide.
    void KeyboardInput(const KeyEvent& e);
    // The overlay's text as it stands: the position line, and the distance line below it while
    // the overlay shows two lines, joined by the desktop's line break.
    std::string OverlayText() const;
    void MouseInput(const MouseEvent& e);
    // The monitor holding pt: the first table entry that contains it, else the system's nearest
    // monitor if it is in the table; null when neither.
    const MonitorEntry* FindMonitor(Point pt);
    // Places the overlay for the cursor at pt on its monitor, taking that monitor's DPI first.
    void PlaceOverlay(Point pt);
    // Places the overlay, already laid out for the monitor's DPI: cursor plus the offset scaled
    // by that DPI, pulled back inside the monitor's right and bottom edges.
    void PlaceOverlayOn(Point pt, const MonitorEntry* monitor);

    // Settings file.
    void LoadSettings();
    void SaveSettings();
    std::string SettingsPath() const;

    // Help viewer.
    void OpenHelp();
    void CloseHelpViewer();
    std::string HelpPath() const;

    void ShowSettingDialog();
    void ShowVersionDialog();

    bool TMmainEnabled() const { return timerEnabled_; }

    // Own fields, in their declaration order.
    std::string ExeName;
    std::string ExeDir;
    int32_t VirtualWidth = 0;
    int32_t VirtualHeight = 0;
    int32_t VirtualLeft = 0;
    int32_t VirtualTop = 0;
    Rect VirtualRect;
    bool Tracking = false;
    Point PressPoint;
    Point DisplayOffset;
    int32_t MonitorCount = 0;
    std::array<MonitorEntry, MaxMonitors> Monitors{};

private:
    // The virtual screen and the monitor table, as the desktop has them now.
    void ReadScreens();
    // Before a start, after the desktop said its monitors changed: both read again, the snapshot
    // window placed and sized to the new virtual screen.
    void FollowScreens();
    void SetTimer(bool enabled);
    // The second half of the start tick, once the picture is there: overlay texted, shown, placed.
    void ShowOverlay();
    // Keys typed to the shown snapshot: Ctrl+C or Ctrl+Insert copies the overlay's text, an arrow
    // moves the cursor by one pixel (with Shift by ten) within the virtual screen. True if used.
    bool SnapshotKey(const KeyEvent& e);
    // Ends tracking because the screen could not be (or stay) frozen, and says why.
    void EndTrackingFor(const char* headline, CaptureProblem problem, const std::string& named = {});

    Desktop& desktop_;
    // The overlay and the snapshot window, made by FormCreate and destroyed by FormClose; CoordForm
    // and DesktopForm name them meanwhile.
    std::unique_ptr<TCoordForm> coordForm_;
    std::unique_ptr<TDesktopForm> desktopForm_;
    bool timerEnabled_ = false;
    // The start tick's capture is waiting for its answer.
    bool capturePending_ = false;
    bool screensChanged_ = false;
    // The load found a file it could not read: the save must not overwrite it.
    bool settingsUnreadable_ = false;
};

// The last help launch. Only hProcess is read after it: non-null means that this program opened a
// viewer (on Windows the process the shell started; the desktop's own viewer elsewhere). It is only
// that sign: nothing waits on it, and the desktop owns what it names.
struct HelpLaunchRecord {
    ProcessHandle hProcess;
};

extern TMainForm* MainForm;
extern HookHandle KeyboardHook;
extern HookHandle MouseHook;
extern HelpLaunchRecord HelpLaunchInfo;

// The monitor enumeration's callback; it reaches the table only through MainForm.
bool MonitorEnumProc(MonitorHandle monitor, const Rect& bounds, int dpi);

// The path up to and including its last separator (any of `separators`).
std::string ExtractFilePath(const std::string& path, const char* separators);

}  // namespace lumivex
