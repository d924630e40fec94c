// The screens of a Wayland session whose compositor keeps its own protocols to itself (GNOME, KDE
// Plasma): the capture comes from the desktop portal's Screenshot service over D-Bus
// (non-interactive), and the cover is one frameless full-screen Qt window per output. Outputs are
// Qt's screens. This translates; it decides nothing about what a press or a key means.
//
// Its parts: the availability probe (PortalAvailability), the request exchange (PortalRequest), the
// cutting of the picture (LayoutPicture) and the cover windows (CoverWindows).
//
// Use (the Wayland desktop):
//   - Before any Qt application object, `PortalScreenshotAvailable(ms)` says whether the session
//     bus has the portal exporting Screenshot (plain libdbus on a private connection; needs no Qt).
//   - `PortalScreens` needs the QGuiApplication (Wayland platform, Qt's scaling off) to exist; it
//     reads the outputs from QGuiApplication::screens() when made and before every capture made
//     while no cover is shown.
//   - `BeginCapture(done)` returns at once; `done` runs on the GUI thread when the portal has
//     answered and the picture is read, removed from disk, decoded and cut (all on a thread of its
//     own with its own bus connection). Before asking, the portal's stored permission is looked
//     up: granted, the answer is expected within 15 s; otherwise the portal may be asking the user,
//     and the request waits 60 s, longer than the portal waits for its dialog. Meanwhile the
//     cover windows are made, and configured full-screen by the compositor without being mapped
//     (nothing is drawn before the picture); ShowCover draws each once, which maps it.
//   - Cover input arrives through the program's ordinary Qt event loop: `onEvent` is called from
//     the cover windows' event handlers. `HideCover()` may be called from inside `onEvent`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wayland/Screens.h"
#include "wayland/client/Shm.h"

namespace lumivex::wayland {

class PortalScreens final : public Screens {
public:
    // Qt's screens, covered by Qt windows.
    PortalScreens();
    // The capture alone, for a cover of another way: the outputs are that cover's (`outputs`),
    // whose connection already knows their modes.
    explicit PortalScreens(std::function<std::vector<Output>()> outputs);
    ~PortalScreens() override;
    PortalScreens(const PortalScreens&) = delete;
    PortalScreens& operator=(const PortalScreens&) = delete;

    const std::vector<Output>& Outputs() const override;
    // Asks the portal for a picture of the whole layout and cuts it into the outputs. NoPortal
    // when the session bus has no portal Screenshot; Denied when the permission store holds a
    // refusal; Cancelled, PortalFailed, BadPicture, NoPortalAnswer, GrantedLater otherwise.
    bool CapturesLater() const override { return true; }
    void BeginCapture(std::function<void(const Captured&)> done) override;
    void CancelCapture() override;
    Image Picture(size_t i) const override;
    // Gives output i's picture of the last capture away (to a cover of another way): nothing of it
    // stays here, and Picture(i) is null from then on. nullptr when there is none.
    std::unique_ptr<SharedPicture> HandOver(size_t i);
    bool ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) override;
    // True once every cover window is full-screen on its output, exposed and painted.
    bool Covered() const override;
    void Repaint(size_t i, int x, int y, int width, int height) override;
    // A window of one clear pixel, mapped at once: the compositor gives it the keyboard (GNOME and
    // KDE Plasma focus a newly mapped window). It goes when a cover has the keyboard.
    bool CatchKeys(std::function<void(const CoverEvent&)> onEvent) override;
    void ReleaseKeys() override;
    void HideCover() override;

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace lumivex::wayland
