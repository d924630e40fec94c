// One way of capturing and covering the outputs of a Wayland session, as the Wayland desktop uses
// it: the wlroots protocols (WaylandScreens.h) or the desktop portal with full-screen windows. It
// translates the compositor; what a press or a key means is decided elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Capture.h"
#include "core/Types.h"
#include "wayland/Geometry.h"

namespace lumivex::wayland {

// One output's picture: 32-bit pixels, 0xAARRGGBB or 0xXXRRGGBB in native order, top row first.
struct Image {
    int width = 0, height = 0;
    int stride = 0;                  // bytes per row
    uint32_t* pixels = nullptr;      // owned by the screens object; valid until the next capture
    uint32_t At(int px, int py) const { return pixels[static_cast<size_t>(py) * (stride / 4) + px]; }
};

// A capture's outcome: ok, or the problem (the core's texts say it) and a detail for the log.
struct Captured {
    bool ok = false;
    CaptureProblem problem = CaptureProblem::Failed;
    std::string detail;  // technical, English, for the standard error stream only
};

// What one output's cover shows above its frozen picture, in that output's physical pixels: the
// overlay's rendering, and the dotted outline of each band rectangle drawn (a pixel under two
// outlines is inverted twice, as in the picture itself).
struct Layers {
    Rect overlay;                             // the whole overlay (may reach past the output); empty: none
    const uint32_t* overlayPixels = nullptr;  // 0x??RRGGBB, overlay.Width() per row, read during SetLayers
    uint64_t overlayVersion = 0;              // changes whenever its pixels do
    std::vector<Rect> bands;
};

struct CoverEvent {
    enum class Kind { Motion, ButtonDown, ButtonUp, KeyDown, KeyUp, Closed };
    Kind kind = Kind::Motion;
    size_t output = 0;            // index into Outputs()
    Pixel pixel;                  // physical pixel within that output
    double layoutX = 0, layoutY = 0;  // logical layout position
    uint32_t code = 0;            // button (BTN_LEFT = 0x110...) or evdev key (Esc = 1)
    // A key as the keyboard's keymap says: its keysym (XKB_KEY_*, 0: none) and the modifiers in
    // effect. The raw code means nothing by itself: layouts and virtual keyboards place keys freely.
    uint32_t keysym = 0;
    bool ctrl = false, shift = false, alt = false;

    void SetKey(uint32_t sym, bool withCtrl, bool withShift, bool withAlt) {
        keysym = sym;
        ctrl = withCtrl;
        shift = withShift;
        alt = withAlt;
    }
};

class Screens {
public:
    virtual ~Screens() = default;

    virtual const std::vector<Output>& Outputs() const = 0;
    // Copies every output's current picture (without the pointer); all or nothing: on failure no
    // picture is kept. `done` runs once with the outcome: before BeginCapture returns where the way
    // does not CapturesLater() (it blocks until done or given up, 5 s, running none of the
    // program's other events); else later, on the calling thread, unless CancelCapture came first
    // (the portal may ask the user first).
    virtual bool CapturesLater() const { return false; }
    virtual void BeginCapture(std::function<void(const Captured&)> done) = 0;
    virtual void CancelCapture() {}
    // The picture of output i from the last successful capture. A way without layers shows these
    // pixels, so a change made here is seen after Repaint; a way with layers shows them unchanged.
    virtual Image Picture(size_t i) const = 0;
    // Covers every output with its captured picture, keyboard to the cover, and reports input to
    // `onEvent` as it comes. false and why when it cannot.
    virtual bool ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) = 0;
    // True once every output shows its picture.
    virtual bool Covered() const = 0;
    // Shows a changed rectangle of output i's picture (physical pixels).
    virtual void Repaint(size_t i, int x, int y, int width, int height) = 0;
    // A way that shows the overlay and the band in surfaces of their own above the pictures,
    // which then are never changed: SetLayers instead of drawing into Picture and Repaint.
    virtual bool ShowsLayers() const { return false; }
    virtual void SetLayers(size_t, const Layers&) {}
    // Takes the keyboard before the cover is up (the start delay), showing nothing: keys reach
    // `onEvent`. Until ReleaseKeys or the cover. false where the way cannot.
    virtual bool CatchKeys(std::function<void(const CoverEvent&)>) { return false; }
    // Makes ready what the next Capture needs, while the start delay runs.
    virtual void PrepareCapture() {}
    virtual void ReleaseKeys() {}
    virtual void HideCover() = 0;
    // Puts text on the clipboard where the cover's keyboard is not Qt's (a connection of the way's
    // own): only the client with the keyboard may. false where the way does not.
    virtual bool SetClipboard(const std::string&) { return false; }
};

}  // namespace lumivex::wayland
