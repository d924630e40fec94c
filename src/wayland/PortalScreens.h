// The screens of a Wayland session whose compositor keeps its own protocols to itself (GNOME, KDE
// Plasma): the capture comes from the desktop portal's Screenshot service over D-Bus
// (non-interactive), and the cover is one frameless full-screen Qt window per output. Outputs are
// Qt's screens. This translates; it decides nothing about what a press or a key means.
//
// Use (the Wayland desktop):
//   - Before any Qt application object, `PortalScreenshotAvailable(ms)` says whether the session
//     bus has the portal exporting Screenshot (plain libdbus on a private connection; needs no Qt).
//   - `PortalScreens` needs the QGuiApplication (Wayland platform, Qt's scaling off) to exist; it
//     reads the outputs from QGuiApplication::screens() when made and before every capture made
//     while no cover is shown.
//   - `Capture()` blocks the calling (GUI) thread for at most 5 s: the D-Bus exchange runs on a
//     thread of its own with its own bus connection and event loop, so none of the program's
//     other events run meanwhile.
//   - Cover input arrives through the program's ordinary Qt event loop: `onEvent` is called from
//     the cover windows' event handlers. `HideCover()` may be called from inside `onEvent`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wayland/Screens.h"

class QImage;

namespace lumivex::wayland {

// Whether the session bus has the desktop portal with its Screenshot interface. Waits at most
// timeoutMs in all (the bus may start the portal on the first call); false when there is no bus.
bool PortalScreenshotAvailable(int timeoutMs);

// The parts of a picture of the whole layout, one per output in `outputs` order: the picture spans
// the layout's bounding box at a uniform factor k = picture width / layout width; an output's part
// is its layout rectangle times k, scaled to the output's pixel size where k differs from its
// scale. Empty and why when the picture does not fit the layout. Format_RGB32 parts.
std::vector<QImage> SplitLayoutPicture(const QImage& picture, const std::vector<Output>& outputs,
                                       std::string& error);

class PortalScreens final : public Screens {
public:
    PortalScreens();
    ~PortalScreens() override;
    PortalScreens(const PortalScreens&) = delete;
    PortalScreens& operator=(const PortalScreens&) = delete;

    const std::vector<Output>& Outputs() const override;
    // Asks the portal for a picture of the whole layout and cuts it into the outputs.
    // NoScreenCopy when the session bus has no portal Screenshot; Failed when the portal refused,
    // sent an unusable address or picture, or did not answer in 5 s.
    Captured Capture() override;
    Image Picture(size_t i) const override;
    bool ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) override;
    // True once every cover window is full-screen on its output, exposed and painted.
    bool Covered() const override;
    void Repaint(size_t i, int x, int y, int width, int height) override;
    void HideCover() override;

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace lumivex::wayland
