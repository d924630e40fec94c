// The Wayland desktop: the shared Qt windows (QtDesktop) on Qt's Wayland platform, and a way of
// capturing and covering the outputs (Screens) for tracking. No global input and no window placement
// exist on Wayland: while tracking, the cover over every output shows the frozen picture and is where
// the pointer and the keys arrive. The overlay and the band are the cover's layers where the way
// has them (wlroots: the pictures stay as captured), else drawn into its pictures over a kept copy.
// Outputs are followed as they come and go. It holds no rules of its own.
//
// Screen coordinates (physical pixels) are Geometry.h's; a monitor's DPI is round(96 * its Ratio()).
#pragma once

#include <QByteArray>
#include <QSocketNotifier>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Events.h"
#include "qt/QtDesktop.h"
#include "wayland/CaptureWays.h"
#include "wayland/Screens.h"

namespace lumivex::wayland {

class SeatControl;

class WaylandDesktop final : public qt::QtDesktop {
public:
    // `connect` runs once Qt has started (a way may need the application object).
    WaylandDesktop(const char* programName, std::function<ScreensConnection()> connect);
    ~WaylandDesktop() override;

    WindowHandle FindTopLevelWindow(const char* className, const std::string& title) override;
    void SetForegroundWindow(WindowHandle window) override;
    bool InitializeApplication(const std::string& title) override;
    void EventHandled() override;
    void ShowError(const std::string& message) override;
    // Single instance: no window of another client can be found or raised here; the running copy
    // listens beside the lock, and a plain second start hands it its launch activation token.
    void HandOverToken(const std::string& token) override;

    Rect VirtualScreen() override;
    void EnumDisplayMonitors(const Rect& clip, MonitorEnumCallback callback) override;
    MonitorHandle MonitorFromPoint(Point pt) override;
    Point CursorPos() override;

    Point MainWindowPos() override;
    void SetMainWindowPos(Point pos) override;
    FocusHolder FocusedWindow() override;
    // Data control where the compositor has it (the wlroots way), else Qt's clipboard (the
    // portal's covers are Qt windows with the keyboard focus).
    void SetClipboardText(const std::string& text) override;
    // The main window coming back ends the key catcher's part: the keys go to it, or to the error
    // box that may follow, and its activation is not made with the catcher's keyboard (which
    // would let it take the focus from that box).
    void SetMainVisible(bool visible) override;
    // The virtual pointer where the compositor has it; elsewhere (GNOME, KDE Plasma) nothing.
    void MoveCursorTo(Point pt) override;

    HookHandle SetHook(HookKind kind) override;
    void Unhook(HookHandle hook) override;

    int CreateCoordWindow(const layout::CoordMetrics& metrics) override;
    int SetCoordDpi(const layout::CoordMetrics& metrics) override;
    void DestroyCoordWindow() override;
    void SetCoordGeometry(const Rect& bounds) override;
    int SetCoordPosText(const std::string& text) override;
    void SetCoordSizeText(const std::string& text) override;
    void ShowCoordWindow() override;
    void HideCoordWindow() override;
    void SetCoordMouseHold(bool hold) override;

    Point CreateDesktopWindow(int width, int height) override;
    void DestroyDesktopWindow() override;
    void SetDesktopGeometry(const Rect& bounds) override;
    std::optional<CaptureProblem> CaptureUnavailable() override;
    CaptureResult CaptureScreen(const Rect& source) override;
    void ShowDesktopWindow() override;
    void HideDesktopWindow() override;
    void InvalidateDesktop() override;
    void InvalidateDesktopRect(const Rect& client) override;
    void DrawFocusRect(const Rect& client) override;

private:
    struct Under;  // what the overlay hides of a picture
    enum class Grab { Nobody, Snapshot, Overlay };
    // A cover event with its screen point, found when it came (outputs may go before delivery).
    struct Queued {
        CoverEvent e;
        Point pt;
    };

    // A capture's outcome: the pixels beneath the overlay kept when it holds pictures.
    bool TakeCapture(const Captured& r);
    void OnCoverEvent(const CoverEvent& e);
    void DeliverQueued();
    void Translate(const CoverEvent& e, Point pt);
    // The cover is gone while tracking: the core hears why.
    void EndByCover(CaptureProblem problem);
    // Takes the way's outputs as they are now; tells the core when they changed (`tell`: not from
    // inside a handler of the core). An output gone leaves the cover.
    void SyncOutputs(bool tell);
    MonitorHandle HandleOf(size_t i) const;
    void OverlayChanged();
    void MarkScreen(const Rect& screen);
    void Flush();
    // Puts back what the overlay hides in the pictures (they then hold the frozen picture and the band).
    void LiftOverlay();
    void PutOverlay();
    void RepaintChanged();
    void FlushLayers();
    void RenderOverlay();
    Point ClientOrigin() const;
    Point PointOf(const CoverEvent& e) const;  // screen coordinates
    // The output as the cover shows it (captured), by the way's index now.
    const Output* ShownOf(size_t i) const;


    std::function<ScreensConnection()> connect_;
    ScreensConnection capture_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Output> outputs_;  // the way's outputs now: what the monitors are read from
    Rect virtual_;  // their union
    std::vector<Output> shown_;    // the outputs as the last capture took them: what the cover shows
    Rect snapshotBounds_;          // where the core put the snapshot (its client origin)
    bool layers_ = false;          // the way shows the overlay and the band as layers

    // Input.
    std::deque<Queued> queue_;
    bool deliveryPosted_ = false;
    // Inside DeliverQueued: the layers are told once, after the whole run (a move is a hook event
    // and a snapshot event, and the band must not come a frame after the overlay).
    bool delivering_ = false;
    bool keyboardHook_ = false, mouseHook_ = false;
    Point cursor_;
    ShiftState held_;
    Grab grab_ = Grab::Nobody;
    bool coordHold_ = false;
    // The pointer and the clipboard, connected at their first use.
    SeatControl* Seat();
    std::unique_ptr<SeatControl> seat_;
    bool seatTried_ = false;

    // Main window: its place cannot be read or set here; the file's values go back unchanged.
    Point mainPos_;

    // Snapshot and overlay.
    bool snapshotMade_ = false;
    bool captured_ = false;
    bool covered_ = false;
    std::vector<Under> under_;     // one per shown output, where the overlay is drawn into the pictures
    Rect overlay_;           // the overlay's place, screen coordinates
    Rect drawnOverlay_;      // where the cover shows it now
    bool overlayShown_ = false;
    bool overlayDirty_ = true;
    std::vector<uint32_t> overlayPixels_;  // its rendering, overlay_.Width() per row
    uint64_t overlayVersion_ = 0;          // counts its renderings
    std::vector<Rect> dirty_;              // screen rectangles to show again
    std::vector<Rect> bands_;              // layers: the band rectangles drawn (screen), each toggled
    bool layersDirty_ = false;
};

}  // namespace lumivex::wayland
