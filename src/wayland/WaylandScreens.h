// The screens of a Wayland session as the wlroots protocols offer them: the outputs and their
// place in the layout (followed as they come and go), a copy of each output's picture in shared
// memory (screen copy), and a cover of full-output surfaces on the overlay layer (layer shell) that
// shows those pictures 1:1 with the arrow cursor (on a compositor without layer shell, one
// full-screen toplevel per output), and reports the pointer and the keys that reach
// it. The overlay and the band are small subsurfaces above a picture, drawn from a pool of buffers
// the compositor has given back, one commit per frame: a picture the compositor holds is never
// written. This translates the compositor; it decides nothing about what a press or a key means.
//
// Coordinates: the compositor places outputs in a layout of logical units. An output at layout
// (x, y) with scale s shows its logical point (x + u, y + v) on its physical pixel
// (floor(u * s), floor(v * s)); the covers report both.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wayland/Screens.h"
#include "wayland/client/Shm.h"

struct wl_display;

namespace lumivex::wayland {

// Writes all of `text` to a paste's pipe and closes it.
void WritePaste(int fd, const std::string& text);

class WaylandScreens final : public Screens {
public:
    // Connects to `display` (nullptr: $WAYLAND_DISPLAY) and learns its outputs. nullptr and
    // the reason when there is no usable compositor.
    static std::unique_ptr<WaylandScreens> Connect(const char* display, CaptureProblem& problem);
    ~WaylandScreens() override;
    WaylandScreens(const WaylandScreens&) = delete;
    WaylandScreens& operator=(const WaylandScreens&) = delete;

    const std::vector<Output>& Outputs() const override;
    bool HasScreenCopy() const;
    bool HasLayerShell() const;
    // Full-screen toplevels (xdg-shell) cover where there is no layer shell (GNOME's mutter).
    bool HasToplevels() const;
    bool HasViewporter() const;

    // Copies every output's current picture (without the pointer). All or nothing: on failure no
    // image is kept.
    Captured Capture();
    void BeginCapture(std::function<void(const Captured&)> done) override { done(Capture()); }
    // The picture of output i from the last successful capture (null pixels: an output that came
    // after it). The cover shows it as it is: it is not to be changed while shown.
    Image Picture(size_t i) const override;
    // For a way that captures otherwise (the desktop portal) and covers here: each output's
    // picture, `pictureOf(output)`, becomes that output's buffer as it is (its shared memory
    // handed to the compositor, no copy), as if screen copy had taken it. All or nothing: an
    // output without a picture of its own pixel size fails it (false, why in `error`, no picture
    // kept).
    bool TakePictures(const std::function<std::unique_ptr<SharedPicture>(const Output&)>& pictureOf, std::string& error);

    // Covers every output with its captured picture, keyboard to the cover, and reports input to
    // `onEvent` while dispatching. false and why when it cannot (no capture, neither layer shell
    // nor toplevels).
    bool ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) override;
    // True once the compositor has configured every cover surface and each shows its picture.
    bool Covered() const override;
    // The pictures are never changed while shown: layers show what changes.
    void Repaint(size_t i, int x, int y, int width, int height) override;
    bool ShowsLayers() const override { return true; }
    // What output i's cover shows above its picture from its next frame on.
    void SetLayers(size_t i, const Layers& layers) override;
    // A transparent pixel on the overlay layer that takes the keyboard exclusively.
    bool CatchKeys(std::function<void(const CoverEvent&)> onEvent) override;
    // Where an output has no picture buffer to copy into again, makes one and has the compositor
    // copy into it once now, so that it has mapped its memory before the capture (the copy itself
    // is not kept).
    void PrepareCapture() override;
    // Makes the covers now, for a picture still to come (the portal's), so that the compositor has
    // placed and configured them when it comes; they map with it.
    // TakePictures keeps them; HideCover ends them.
    void PrepareCover();
    void ReleaseKeys() override;
    void HideCover() override;
    // While a surface of ours has the keyboard: the clipboard offered from this connection.
    bool SetClipboard(const std::string& text) override;

    // For the caller's event loop: readable -> DispatchPending(). Returns false once the connection
    // is lost (then the cover is gone too).
    int Fd() const;
    wl_display* Display() const;
    bool Dispatch(int timeoutMs = 0);

    struct State;  // the connection's objects; public only for the protocol callbacks

private:
    WaylandScreens();
    std::unique_ptr<State> s_;
};

}  // namespace lumivex::wayland
