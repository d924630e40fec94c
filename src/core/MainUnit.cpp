#include "core/MainUnit.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/Application.h"
#include "core/CoordUnit.h"
#include "core/DesktopUnit.h"
#include "core/IniFile.h"
#include "core/Layout.h"
#include "core/SettingDlg.h"
#include "core/Texts.h"
#include "core/VersionDlg.h"

namespace lumivex {

TMainForm* MainForm = nullptr;
HookHandle KeyboardHook;
HookHandle MouseHook;
HelpLaunchRecord HelpLaunchInfo;

std::string ExtractFilePath(const std::string& path, const char* separators) {
    const size_t cut = path.find_last_of(separators);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

TMainForm::TMainForm(Desktop& desktop) : desktop_(desktop) {
    MainForm = this;
    try {
        desktop_.CreateMainWindow();
        ExeName = desktop_.ExecutablePath();
        ExeDir = ExtractFilePath(ExeName, desktop_.PathSeparators());
        Tracking = false;
        PressPoint = {0, 0};
        ReadScreens();
    } catch (...) {
        MainForm = nullptr;
        throw;
    }
}

TMainForm::~TMainForm() {
    if (CoordForm == coordForm_.get()) CoordForm = nullptr;
    if (DesktopForm == desktopForm_.get()) DesktopForm = nullptr;
    if (MainForm == this) MainForm = nullptr;
}

void TMainForm::ReadScreens() {
    VirtualRect = desktop_.VirtualScreen();
    VirtualWidth = VirtualRect.Width();
    VirtualHeight = VirtualRect.Height();
    VirtualLeft = VirtualRect.Left;
    VirtualTop = VirtualRect.Top;
    MonitorCount = 0;
    desktop_.EnumDisplayMonitors(VirtualRect, MonitorEnumProc);
}

void TMainForm::FollowScreens() {
    if (!screensChanged_) return;
    screensChanged_ = false;
    ReadScreens();
    if (DesktopForm != nullptr) {
        DesktopForm->Resize(VirtualWidth, VirtualHeight);
        DesktopForm->SetBounds(VirtualLeft, VirtualTop, VirtualWidth, VirtualHeight);
    }
}

bool MonitorEnumProc(MonitorHandle monitor, const Rect& bounds, int dpi) {
    TMainForm* f = MainForm;
    // The table holds the first 32 monitors; later ones are left out.
    if (f == nullptr || f->MonitorCount >= MaxMonitors) return true;
    f->Monitors[f->MonitorCount].Handle = monitor;
    f->Monitors[f->MonitorCount].Bounds = bounds;
    f->Monitors[f->MonitorCount].Dpi = layout::UsableDpi(dpi);
    ++f->MonitorCount;
    return true;
}

void TMainForm::FormCreate() {
    LoadSettings();
    // Made at the primary monitor's DPI, where the hidden window starts.
    const MonitorEntry* primary = FindMonitor({0, 0});
    coordForm_ = std::make_unique<TCoordForm>(desktop_, primary != nullptr ? primary->Dpi : layout::DesignDpi);
    CoordForm = coordForm_.get();
    CoordForm->SetLines(1);
    desktopForm_ = std::make_unique<TDesktopForm>(desktop_, VirtualWidth, VirtualHeight);
    DesktopForm = desktopForm_.get();
    DesktopForm->SetBounds(VirtualLeft, VirtualTop, VirtualWidth, VirtualHeight);
}

void TMainForm::FormClose() {
    CoordForm = nullptr;
    coordForm_.reset();
    DesktopForm = nullptr;
    desktopForm_.reset();
    // A pending start tick must not reach the windows just destroyed.
    if (timerEnabled_) SetTimer(false);
    if (KeyboardHook != nullptr) {
        desktop_.Unhook(KeyboardHook);
        KeyboardHook = nullptr;
    }
    if (MouseHook != nullptr) {
        desktop_.Unhook(MouseHook);
        MouseHook = nullptr;
    }
    // A failed save is shown, and the close goes on: the user can always end the program.
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        ReportError(desktop_, e.what());
    }
    CloseHelpViewer();
}

void TMainForm::SetTimer(bool enabled) {
    timerEnabled_ = enabled;
    desktop_.SetStartTimer(enabled, StartDelayMs);
}

// --- Tracking ----------------------------------------------------------------------------------

void TMainForm::StartTracking() {
    if (Tracking) return;
    FollowScreens();
    // A desktop that can never freeze the screen says so before anything is hidden or hooked.
    if (const std::optional<CaptureProblem> problem = desktop_.CaptureUnavailable()) {
        ReportError(desktop_, std::string(text::CaptureRefused) + "\n\n" + text::CaptureProblemText(*problem));
        return;
    }
    Tracking = true;
    InstallHooks();
    if (KeyboardHook == nullptr || MouseHook == nullptr) {
        // Without the keyboard hook no Esc could end a full-screen freeze: undo the start.
        RemoveHooks();
        Tracking = false;
        ReportError(desktop_, text::HookRefused);
        return;
    }
    desktop_.SetMainVisible(false);
    SetTimer(true);
}

bool TMainForm::StartRequest() {
    // A modal dialog or box waits for the user; starting under it would freeze the screen over it.
    const bool busy = Tracking || timerEnabled_ || capturePending_ || SettingForm != nullptr ||
                      VersionForm != nullptr || ErrorBoxesOpen > 0;
    if (busy) return false;
    StartTracking();
    return Tracking;
}

void TMainForm::InstallHooks() {
    KeyboardHook = desktop_.SetHook(HookKind::Keyboard);
    MouseHook = desktop_.SetHook(HookKind::Mouse);
}

void TMainForm::RemoveHooks() {
    if (KeyboardHook != nullptr) desktop_.Unhook(KeyboardHook);
    KeyboardHook = nullptr;
    if (MouseHook != nullptr) desktop_.Unhook(MouseHook);
    MouseHook = nullptr;
}

void TMainForm::TMmainTimer() {
    SetTimer(false);
    if (CoordForm == nullptr || DesktopForm == nullptr) return;
    // Monitors that changed during the delay: the picture is taken of the screens as they are now.
    FollowScreens();
    const CaptureResult capture = DesktopForm->Show();
    switch (capture.state) {
    case CaptureState::Done: ShowOverlay(); break;
    case CaptureState::Pending: capturePending_ = true; break;
    // Nothing covers the screen, so no key could end tracking: it ends now.
    case CaptureState::Refused: EndTrackingFor(text::CaptureRefused, capture.problem); break;
    }
}

void TMainForm::ShowOverlay() {
    Point p = desktop_.CursorPos();
    CoordForm->SetLposCaption(CoordText(p.X, p.Y));
    CoordForm->Show();
    PlaceOverlay(desktop_.CursorPos());
}

void TMainForm::CaptureFinished(const CaptureEvent& e) {
    if (!capturePending_) return;
    capturePending_ = false;
    if (!Tracking || CoordForm == nullptr || DesktopForm == nullptr) return;
    if (!e.ok) {
        EndTrackingFor(text::CaptureRefused, e.problem, e.named);
        return;
    }
    DesktopForm->ShowCaptured();
    ShowOverlay();
}

void TMainForm::CoverLost(CaptureProblem problem) {
    if (!Tracking) return;
    EndTrackingFor(text::CoverLost, problem);
}

void TMainForm::EndTrackingFor(const char* headline, CaptureProblem problem, const std::string& named) {
    EndTracking();
    ReportError(desktop_, std::string(headline) + "\n\n" + text::CaptureProblemText(problem, named));
}

void TMainForm::EndTracking() {
    Tracking = false;
    // An answer still to come belongs to this run: it must not show anything.
    capturePending_ = false;
    // Esc during the start delay: no window may appear afterwards.
    if (timerEnabled_) SetTimer(false);
    // The focus comes back to the main window from the snapshot that held it (or from wherever
    // the start delay left it); a window that took it meanwhile keeps it, and the Esc being
    // reported now still reaches that window.
    const bool takeFocus = DesktopForm == nullptr || !DesktopForm->Visible() ||
                           desktop_.FocusedWindow() != FocusHolder::Other;
    if (CoordForm != nullptr) CoordForm->Hide();
    if (DesktopForm != nullptr) DesktopForm->Hide();
    desktop_.SetMainVisible(true);
    if (takeFocus) desktop_.ActivateMainWindow();
    RemoveHooks();
}

const MonitorEntry* TMainForm::FindMonitor(Point pt) {
    for (int i = 0; i < MonitorCount; ++i)
        if (Monitors[i].Bounds.Contains(pt)) return &Monitors[i];
    const MonitorHandle nearest = desktop_.MonitorFromPoint(pt);
    for (int i = 0; i < MonitorCount; ++i)
        if (Monitors[i].Handle == nearest) return &Monitors[i];
    return nullptr;
}

void TMainForm::PlaceOverlay(Point pt) {
    const MonitorEntry* monitor = FindMonitor(pt);
    // On a monitor of another DPI the overlay takes its sizes there before it is placed.
    if (monitor != nullptr && CoordForm->SetDpi(monitor->Dpi)) {
        CoordForm->SetWidth(CoordForm->FittedWidth());
        CoordForm->SetHeight(CoordForm->LinesHeight());
    }
    PlaceOverlayOn(pt, monitor);
}

void TMainForm::PlaceOverlayOn(Point pt, const MonitorEntry* monitor) {
    // The offset is kept in 96-dpi units; without a monitor the overlay's own DPI scales it.
    const int dpi = monitor != nullptr ? monitor->Dpi : CoordForm->Dpi();
    bool clamped = false;
    int left = pt.X + layout::Scale(DisplayOffset.X, dpi);
    if (monitor != nullptr && left + CoordForm->Width() >= monitor->Bounds.Right) {
        left = monitor->Bounds.Right - CoordForm->Width();
        clamped = true;
    }
    CoordForm->SetLeft(left);
    int top = pt.Y + layout::Scale(DisplayOffset.Y, dpi);
    if (monitor != nullptr && top + CoordForm->Height() >= monitor->Bounds.Bottom) {
        top = monitor->Bounds.Bottom - CoordForm->Height();
        clamped = true;
    }
    CoordForm->SetTop(top);
    if (clamped && DesktopForm != nullptr) DesktopForm->Invalidate();
}

void TMainForm::KeyboardInput(const KeyEvent& e) {
    if (e.key == Key::Escape && e.pressed && !e.systemKey) {
        EndTracking();
        return;
    }
    SnapshotKey(e);
}

std::string TMainForm::OverlayText() const {
    if (CoordForm == nullptr) return {};
    std::string text = CoordForm->LposCaption();
    if (CoordForm->Lines() == 2) text += desktop_.LineBreak() + CoordForm->LsizeCaption();
    return text;
}

bool TMainForm::SnapshotKey(const KeyEvent& e) {
    if (!e.pressed || e.systemKey || !Tracking) return false;
    const bool copy = e.ctrl && (e.key == Key::C || e.key == Key::Insert);
    Point step{0, 0};
    if (!e.ctrl) {
        const int n = e.shift ? 10 : 1;
        switch (e.key) {
        case Key::Left: step.X = -n; break;
        case Key::Right: step.X = n; break;
        case Key::Up: step.Y = -n; break;
        case Key::Down: step.Y = n; break;
        default: break;
        }
    }
    if (!copy && step.X == 0 && step.Y == 0) return false;
    // Only keys typed to the frozen screen are ours: the global input also reports keys that
    // another window receives, and those belong to it.
    if (CoordForm == nullptr || !CoordForm->Visible() || DesktopForm == nullptr || !DesktopForm->Visible() ||
        desktop_.FocusedWindow() != FocusHolder::Snapshot)
        return false;
    if (copy) {
        desktop_.SetClipboardText(OverlayText());
        return true;
    }
    if (VirtualWidth <= 0 || VirtualHeight <= 0) return false;
    // The overlay, the distance and the band follow when the desktop reports the move.
    const Point from = desktop_.CursorPos();
    const auto clamp = [](int64_t v, int32_t low, int32_t high) {
        return static_cast<int32_t>(v < low ? low : v > high ? high : v);
    };
    const Point to{clamp(int64_t{from.X} + step.X, VirtualRect.Left, VirtualRect.Right - 1),
                   clamp(int64_t{from.Y} + step.Y, VirtualRect.Top, VirtualRect.Bottom - 1)};
    if (to.X != from.X || to.Y != from.Y) desktop_.MoveCursorTo(to);
    return true;
}

void TMainForm::MouseInput(const MouseEvent& e) {
    TCoordForm* coord = CoordForm;
    if (coord == nullptr) return;
    const Point pt = e.point;
    if (e.action == MouseAction::Press && e.button == MouseButton::Left) {
        coord->SetLines(2);
        PressPoint = pt;
        coord->SetLsizeCaption("0, 0");
    } else if (e.action == MouseAction::Release && e.button == MouseButton::Left) {
        coord->SetLines(1);
    } else if (e.action == MouseAction::Move && Tracking) {
        // In this order: the monitor, its DPI, the text measured at that DPI, width, height, then
        // the place, so that clamping uses the sizes of this monitor.
        const MonitorEntry* monitor = FindMonitor(pt);
        if (monitor != nullptr) coord->SetDpi(monitor->Dpi);
        coord->SetLposCaption(CoordText(pt.X, pt.Y));
        coord->SetWidth(coord->FittedWidth());
        coord->SetHeight(coord->LinesHeight());
        PlaceOverlayOn(pt, monitor);
        const int64_t dx = std::llabs(int64_t{PressPoint.X} - pt.X);
        const int64_t dy = std::llabs(int64_t{PressPoint.Y} - pt.Y);
        coord->SetLsizeCaption(CoordText(static_cast<int32_t>(dx), static_cast<int32_t>(dy)));
    }
}

// --- Settings file -----------------------------------------------------------------------------

std::string TMainForm::SettingsPath() const { return desktop_.SettingsDirectory(ExeDir) + text::IniFileName; }

namespace {

// The file's four values, in the order they are read and written.
std::vector<IniValue> SettingsValues() {
    return {{"Form", "Left", {}}, {"Form", "Top", {}}, {"Setting", "Dposx", {}}, {"Setting", "Dposy", {}}};
}

}  // namespace

void TMainForm::LoadSettings() {
    std::vector<IniValue> values = SettingsValues();
    settingsUnreadable_ = !desktop_.ReadSettingsFile(SettingsPath(), values);
    const auto integer = [&](size_t i, int32_t def) { return ParseIniInteger(values[i].text).value_or(def); };
    desktop_.SetMainWindowPos({integer(0, 0), integer(1, 0)});
    DisplayOffset.X = integer(2, 10);
    DisplayOffset.Y = integer(3, 10);
    for (int32_t* v : {&DisplayOffset.X, &DisplayOffset.Y})
        if (*v < layout::OffsetMin || *v > layout::OffsetMax) *v = 10;
}

void TMainForm::SaveSettings() {
    const std::string path = SettingsPath();
    // The user's values that could not be read would be lost: the save is refused instead.
    if (settingsUnreadable_) throw IniFileError(IniWriteErrorMessage(path));
    const Point pos = desktop_.MainWindowPos();
    std::vector<IniValue> values = SettingsValues();
    const int32_t written[] = {pos.X, pos.Y, DisplayOffset.X, DisplayOffset.Y};
    for (size_t i = 0; i < values.size(); ++i) values[i].text = std::to_string(written[i]);
    desktop_.WriteSettingsFile(path, values);
}

// --- Help --------------------------------------------------------------------------------------

std::string TMainForm::HelpPath() const {
    // From the executable's folder: the current directory is anybody's.
    return ExeDir + desktop_.HelpDocument();
}

void TMainForm::OpenHelp() {
    // An open viewer is left as it is: not raised, not activated.
    if (desktop_.FindHelpViewer() != nullptr) return;
    HelpLaunchInfo = {};
    HelpLaunchInfo.hProcess = desktop_.OpenHelpViewer(HelpPath());
}

void TMainForm::CloseHelpViewer() {
    if (HelpLaunchInfo.hProcess == nullptr) return;
    if (WindowHandle viewer = desktop_.FindHelpViewer()) desktop_.CloseHelpViewer(viewer);
}

// --- Dialogs -----------------------------------------------------------------------------------

namespace {
// Clears a unit reference however the modal display ends.
template <class T>
struct ShownDialog {
    T*& ref;
    ShownDialog(T*& r, T& dialog) : ref(r) { ref = &dialog; }
    ~ShownDialog() { ref = nullptr; }
};
}  // namespace

void TMainForm::ShowSettingDialog() {
    TSettingForm dialog(DisplayOffset);
    ShownDialog<TSettingForm> shown(SettingForm, dialog);
    desktop_.RunSettingDialog(dialog);
}

void TMainForm::ShowVersionDialog() {
    TVersionForm dialog;
    ShownDialog<TVersionForm> shown(VersionForm, dialog);
    desktop_.RunVersionDialog(dialog);
}

}  // namespace lumivex
