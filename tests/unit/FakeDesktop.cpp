/*
 * Plays the desktop for the tests: most calls add a line to the log, update the fields that mirror
 * window state, and answer from fields the test has set. Input travels the other way, with Key,
 * Press, Mouse, CloseMainWindow and RunMessageLoop passing events to Deliver, which runs the
 * core's handlers before it returns. Callbacks such as onSettingDialog run inside the call they
 * belong to, so a test can act while a dialog or error box is open. The picture has no pixels
 * until CreateDesktopWindow has sized it, so capturing and drawing come after that call.
 */
#include "FakeDesktop.h"

#include <algorithm>
#include <stdexcept>

#include "core/Application.h"
#include "core/CoordUnit.h"
#include "core/DesktopUnit.h"
#include "core/MainUnit.h"
#include "core/SettingDlg.h"
#include "core/VersionDlg.h"
#include "posix/IniFile.h"

namespace lumivex::test {

namespace {
template <class Kind>
std::string HandleText(SystemHandle<Kind> h) {
    // Handles appear in the log in decimal: the default lock handle 0x11 is logged as 17.
    return std::to_string(h.Value());
}
}  // namespace

// Tests compare these texts exactly, so the order left, top, right, bottom and the single spaces
// are part of what they rely on.
std::string Str(const Rect& r) {
    return std::to_string(r.Left) + " " + std::to_string(r.Top) + " " + std::to_string(r.Right) + " " +
           std::to_string(r.Bottom);
}

void ResetProgramState() {
    CoordForm = nullptr;
    DesktopForm = nullptr;
    MainForm = nullptr;
    // The hook handles are just forgotten. No Unhook call is made here, so a desktop's
    // hooksInstalled does not change.
    KeyboardHook = nullptr;
    MouseHook = nullptr;
    HelpLaunchInfo = {};
    SettingForm = nullptr;
    VersionForm = nullptr;
    ErrorBoxesOpen = 0;
}

FakeDesktop::FakeDesktop() = default;
FakeDesktop::~FakeDesktop() = default;

void FakeDesktop::Log(std::string line) {
    // A quiet entry matches at the start of a line only, so "SetCoord" silences SetCoordGeometry
    // and SetCoordPosText alike. Only the log line is dropped; the caller still updates its state.
    // An empty entry would silence everything.
    for (const std::string& q : quiet)
        if (line.rfind(q, 0) == 0) return;
    log.push_back(std::move(line));
}

// Prefix matching also takes in longer names: counting "InvalidateDesktop" includes the
// InvalidateDesktopRect lines.
size_t FakeDesktop::Count(const std::string& prefix) const {
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Unlike Count, this needs the whole line, arguments included.
bool FakeDesktop::Has(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// This is a view into pictureData, not a copy, so what is drawn through it stays in the picture.
// CreateDesktopWindow may reallocate the pixels, so take a new view after it. A row is width times
// 4 bytes, one uint32_t per pixel.
PixelBuffer FakeDesktop::Picture() {
    return {reinterpret_cast<uint8_t*>(pictureData.data()), pictureWidth_, pictureHeight_,
            pictureWidth_ * 4};
}

// The type needs its namespace because inside this class the plain name Key means this method.
void FakeDesktop::Key(lumivex::Key key, bool pressed, bool systemKey) { Deliver(*this, KeyEvent{key, pressed, systemKey}); }

void FakeDesktop::Press(lumivex::Key key, bool ctrl, bool shift) {
    KeyEvent e{key, true, false};
    e.ctrl = ctrl;
    e.shift = shift;
    Deliver(*this, e);
}

void FakeDesktop::Mouse(MouseAction action, Point pt, MouseButton button) {
    Deliver(*this, MouseEvent{action, pt, button});
}

InstanceLock FakeDesktop::AcquireInstanceLock(const std::string& name) {
    Log("AcquireInstanceLock " + name);
    return instanceLock;
}
void FakeDesktop::ReleaseInstanceLock(LockHandle lock) { Log("ReleaseInstanceLock " + HandleText(lock)); }
void FakeDesktop::CloseInstanceLock(LockHandle lock) { Log("CloseInstanceLock " + HandleText(lock)); }
WindowHandle FakeDesktop::FindTopLevelWindow(const char* className, const std::string& title) {
    // A null class name is logged as "*", since building a std::string from null is undefined. The
    // class name plays no part in the lookup below, which goes by title alone.
    Log(std::string("FindTopLevelWindow ") + (className ? className : "*") + " " + title);
    auto it = windows.find(title);
    return it == windows.end() ? nullptr : it->second;
}
void FakeDesktop::SetForegroundWindow(WindowHandle w) { Log("SetForegroundWindow " + HandleText(w)); }
bool FakeDesktop::InitializeApplication(const std::string& title) {
    Log("InitializeApplication " + title);
    return !noDisplay;
}
// The count drops only after each delivery, so a start request posted by a handler during this
// loop is delivered as well. One posted later, from onMessageLoop, stays pending. The loop ends
// when that callback returns, or at once if none is set.
void FakeDesktop::RunMessageLoop() {
    Log("RunMessageLoop");
    mainVisible = true;
    // The loop's first events: what was posted before it ran.
    for (; startRequestsPosted > 0; --startRequestsPosted) Deliver(*this, StartRequestEvent{});
    if (onMessageLoop) onMessageLoop();
}
bool FakeDesktop::HandOverStart() {
    Log("HandOverStart");
    return handOverTaken;
}
void FakeDesktop::PostStartRequest() {
    Log("PostStartRequest");
    ++startRequestsPosted;
}
void FakeDesktop::ShowError(const std::string& message) {
    Log("ShowError " + message);
    // The message is kept apart from the log, so a quiet entry cannot hide it.
    errors.push_back(message);
    if (onError) onError();
}
std::string FakeDesktop::ExecutablePath() { return exePath; }
const char* FakeDesktop::PathSeparators() { return pathSeparators; }
std::string FakeDesktop::SettingsDirectory(const std::string& exeDir) {
    return settingsDir.empty() ? exeDir : settingsDir;
}
bool FakeDesktop::ReadSettingsFile(const std::string& path, std::vector<IniValue>& values) {
    Log("ReadSettingsFile " + path);
    // Settings really go through the disk here, so the path must be one the test may read and
    // write.
    return posix::ReadIniFile(path, values);
}
void FakeDesktop::WriteSettingsFile(const std::string& path, const std::vector<IniValue>& values) {
    Log("WriteSettingsFile " + path);
    posix::WriteIniFile(path, values);
}
Rect FakeDesktop::VirtualScreen() {
    Log("VirtualScreen");
    return virtualScreen;
}
// Edges are exclusive: with a clip ending at 640, a monitor starting at 640 is skipped because 640
// < 640 is false. The callback gets the monitor's full bounds, not the clipped part, and ends the
// enumeration by returning false.
void FakeDesktop::EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) {
    Log("EnumDisplayMonitors " + Str(clip));
    for (const Monitor& m : monitors) {
        const Rect& r = m.bounds;
        bool intersects = r.Left < clip.Right && clip.Left < r.Right && r.Top < clip.Bottom && clip.Top < r.Bottom;
        if (intersects && !callback(m.handle, r, m.dpi)) break;
    }
}
// The point is logged but does not affect the answer.
MonitorHandle FakeDesktop::MonitorFromPoint(Point pt) {
    Log("MonitorFromPoint " + std::to_string(pt.X) + " " + std::to_string(pt.Y));
    return nearestMonitor;
}
Point FakeDesktop::CursorPos() { return cursor; }
void FakeDesktop::CreateMainWindow() { Log("CreateMainWindow"); }
void FakeDesktop::SetMainVisible(bool v) {
    Log(std::string("SetMainVisible ") + (v ? "1" : "0"));
    mainVisible = v;
}
void FakeDesktop::ActivateMainWindow() {
    Log("ActivateMainWindow");
    focused = FocusHolder::Other;
}
Point FakeDesktop::MainWindowPos() { return mainPos; }
void FakeDesktop::SetMainWindowPos(Point p) {
    Log("SetMainWindowPos " + std::to_string(p.X) + " " + std::to_string(p.Y));
    mainPos = p;
}
void FakeDesktop::CloseMainWindow() {
    Log("CloseMainWindow");
    // The close handler has already run by the time this call returns.
    Deliver(*this, MainEvent::Close);
}
// No time passes here: the interval is only logged, and a test delivers MainEvent::StartTimer
// itself when the delay should end.
void FakeDesktop::SetStartTimer(bool enabled, int intervalMs) {
    Log("SetStartTimer " + std::to_string(enabled) + " " + std::to_string(intervalMs));
    timerEnabled = enabled;
}
HookHandle FakeDesktop::SetHook(HookKind kind) {
    bool keyboard = kind == HookKind::Keyboard;
    Log(std::string("SetHook ") + (keyboard ? "keyboard" : "mouse"));
    // A refused hook is still logged as asked for, but it is not counted in hooksInstalled.
    if (keyboard ? refuseKeyboardHook : refuseMouseHook) return nullptr;
    ++hooksInstalled;
    // The two values differ so that a later log line tells which hook was removed: "Unhook 256"
    // for the keyboard, "Unhook 512" for the mouse.
    return HookHandle{keyboard ? 0x100u : 0x200u};
}
void FakeDesktop::Unhook(HookHandle hook) {
    Log("Unhook " + HandleText(hook));
    // Nothing checks the handle, so an extra Unhook drives the count below zero, where a test can
    // notice it.
    --hooksInstalled;
}
// One character's width is scaled first and then multiplied, so any rounding repeats per
// character. At 96 dpi "1000, 1000" has 10 characters of 6 pixels, which makes 60.
int FakeDesktop::TextWidth(const std::string& text) const {
    return static_cast<int>(text.size()) * layout::Scale(charWidth, coordMetrics.Dpi);
}
int FakeDesktop::CreateCoordWindow(const layout::CoordMetrics& metrics) {
    Log("CreateCoordWindow");
    coordMetrics = metrics;
    coordPosText = "1000, 1000";
    coordSizeText = "0, 0";
    // The design text's width in the layout's font, whatever charWidth says.
    return layout::Scale(55, metrics.Dpi);
}
int FakeDesktop::SetCoordDpi(const layout::CoordMetrics& metrics) {
    Log("SetCoordDpi " + std::to_string(metrics.Dpi));
    // The metrics must be stored before measuring, because TextWidth reads the DPI from them;
    // otherwise the old DPI's width would be returned.
    coordMetrics = metrics;
    return TextWidth(coordPosText);
}
void FakeDesktop::DestroyCoordWindow() { Log("DestroyCoordWindow"); }
void FakeDesktop::SetCoordGeometry(const Rect& b) {
    Log("SetCoordGeometry " + Str(b));
    coordGeometry = b;
}
int FakeDesktop::SetCoordPosText(const std::string& t) {
    Log("SetCoordPosText " + t);
    coordPosText = t;
    return TextWidth(t);
}
void FakeDesktop::SetCoordSizeText(const std::string& t) {
    Log("SetCoordSizeText " + t);
    coordSizeText = t;
}
void FakeDesktop::ShowCoordWindow() {
    Log("ShowCoordWindow");
    coordVisible = true;
}
void FakeDesktop::HideCoordWindow() {
    Log("HideCoordWindow");
    coordVisible = false;
}
void FakeDesktop::SetCoordMouseHold(bool hold) {
    Log(std::string("SetCoordMouseHold ") + (hold ? "1" : "0"));
    coordHoldsMouse = hold;
}
Point FakeDesktop::CreateDesktopWindow(int width, int height) {
    Log("CreateDesktopWindow " + std::to_string(width) + " " + std::to_string(height));
    // The throw comes before any picture field changes, so an earlier picture stays as it was.
    if (desktopWindowFails) throw std::runtime_error("no snapshot window");
    pictureWidth_ = width;
    pictureHeight_ = height;
    // The cast makes the multiplication run in size_t, where a large width times height does not
    // overflow an int. Every pixel starts at zero.
    pictureData.assign(static_cast<size_t>(width) * height, 0);
    return {width, height};
}
void FakeDesktop::DestroyDesktopWindow() { Log("DestroyDesktopWindow"); }
void FakeDesktop::SetDesktopGeometry(const Rect& b) { Log("SetDesktopGeometry " + Str(b)); }
std::optional<CaptureProblem> FakeDesktop::CaptureUnavailable() { return captureUnavailable; }
CaptureResult FakeDesktop::CaptureScreen(const Rect& source) {
    Log("CaptureScreen " + Str(source));
    // The screen is copied only when its pixel count equals the picture's, for example 460800 for
    // 960 by 480. Otherwise the old picture stays while the answer is unchanged. The source
    // rectangle is only logged and does not select a part of screenData.
    if (!captureFails && captureResult.state == CaptureState::Done && screenData.size() == pictureData.size())
        pictureData = screenData;
    return captureResult;
}
void FakeDesktop::ShowDesktopWindow() {
    Log("ShowDesktopWindow");
    desktopVisible = true;
    focused = FocusHolder::Snapshot;
}
void FakeDesktop::HideDesktopWindow() {
    Log("HideDesktopWindow");
    desktopVisible = false;
    // Focus is released only if the snapshot still has it. After ActivateMainWindow it is Other
    // and must stay so.
    if (focused == FocusHolder::Snapshot) focused = FocusHolder::Nobody;
}
void FakeDesktop::InvalidateDesktop() { Log("InvalidateDesktop"); }
void FakeDesktop::InvalidateDesktopRect(const Rect& r) { Log("InvalidateDesktopRect " + Str(r)); }
void FakeDesktop::DrawFocusRect(const Rect& r) {
    Log("DrawFocusRect " + Str(r));
    // Besides logging, the outline is really drawn into pictureData, so tests can look at the
    // pixels.
    InvertDottedOutline(Picture(), r);
}
void FakeDesktop::RunSettingDialog(TSettingForm& d) {
    Log("RunSettingDialog");
    // Without a callback the dialog returns at once, as if no button had been pressed.
    if (onSettingDialog) onSettingDialog(d);
}
void FakeDesktop::RunVersionDialog(TVersionForm& d) {
    Log("RunVersionDialog");
    if (onVersionDialog) onVersionDialog(d);
}
void FakeDesktop::SetClipboardText(const std::string& text) {
    Log("SetClipboardText " + text);
    clipboard = text;
}
// The cursor moves; the hooks' report of the move is the test's to send.
void FakeDesktop::MoveCursorTo(Point pt) {
    Log("MoveCursorTo " + std::to_string(pt.X) + " " + std::to_string(pt.Y));
    cursor = pt;
}
FocusHolder FakeDesktop::FocusedWindow() {
    Log("FocusedWindow");
    return focused;
}
std::string FakeDesktop::HelpDocument() { return helpDocument; }
WindowHandle FakeDesktop::FindHelpViewer() {
    Log("FindHelpViewer");
    return helpViewer;
}
ProcessHandle FakeDesktop::OpenHelpViewer(const std::string& path) {
    Log("OpenHelpViewer " + path);
    // A refused opening leaves helpViewer alone, so FindHelpViewer goes on giving its earlier
    // answer.
    if (!helpOpens) return nullptr;
    helpViewer = openedViewer;
    return openedProcess;
}
// The request is only logged. The viewer counts as open until the test clears helpViewer.
void FakeDesktop::CloseHelpViewer(WindowHandle w) { Log("CloseHelpViewer " + HandleText(w)); }

}  // namespace lumivex::test
