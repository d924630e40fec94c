// The screens of a Wayland session as the wlroots protocols offer them: the outputs and their
// place in the layout, a copy of each output's picture in shared memory (screen copy), and a cover
// of full-output surfaces on the overlay layer (layer shell) that shows those pictures 1:1 and
// reports the pointer and the keys that reach it. This translates the compositor; it decides
// nothing about what a press or a key means.
//
// Coordinates: the compositor places outputs in a layout of logical units. An output at layout
// (x, y) with scale s shows its logical point (x + u, y + v) on its physical pixel
// (floor(u * s), floor(v * s)); the covers report both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivex::wayland {

struct Output {
    std::string name;            // the compositor's name ("HEADLESS-1"); may be empty
    int x = 0, y = 0;            // layout position, logical units
    int width = 0, height = 0;   // layout size, logical units
    int pixelWidth = 0, pixelHeight = 0;  // the current mode, physical pixels
    // Physical pixels per logical unit (1 if unknown).
    double Scale() const { return width > 0 && pixelWidth > 0 ? double(pixelWidth) / width : 1.0; }
};

struct Pixel {
    int x = 0, y = 0;
    bool operator==(const Pixel&) const = default;
};
// The physical pixel of `output` under the surface-local logical point (u, v), kept inside the
// output (a pointer on the far edge reports the last pixel, never one past it).
Pixel PixelAt(const Output& output, double u, double v);

// One output's picture: 32-bit pixels, 0xAARRGGBB or 0xXXRRGGBB in native order, top row first.
struct Image {
    int width = 0, height = 0;
    int stride = 0;                  // bytes per row
    uint32_t* pixels = nullptr;      // owned by the session; valid until the next capture
    uint32_t At(int px, int py) const { return pixels[static_cast<size_t>(py) * (stride / 4) + px]; }
};

enum class CaptureStatus {
    Ok,
    NoScreenCopy,  // the compositor does not offer screen copy
    Failed,        // it refused, sent an unusable format, or did not answer in time
};
struct CaptureResult {
    CaptureStatus status = CaptureStatus::Failed;
    std::string message;  // why, for the error box; empty when Ok
};

struct CoverEvent {
    enum class Kind { Motion, ButtonDown, ButtonUp, KeyDown, KeyUp, Closed };
    Kind kind = Kind::Motion;
    size_t output = 0;            // index into Outputs()
    Pixel pixel;                  // physical pixel within that output
    double layoutX = 0, layoutY = 0;  // logical layout position
    uint32_t code = 0;            // button (BTN_LEFT = 0x110...) or evdev key (Esc = 1)
};

class Session {
public:
    // Connects to `display` (nullptr: $WAYLAND_DISPLAY) and learns its outputs. nullptr and
    // the reason when there is no usable compositor.
    static std::unique_ptr<Session> Connect(const char* display, std::string& error);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::vector<Output>& Outputs() const;
    bool HasScreenCopy() const;
    bool HasLayerShell() const;

    // Copies every output's current picture (without the pointer). All or nothing: on failure no
    // image is kept.
    CaptureResult Capture();
    // The picture of output i from the last successful capture; the cover shows these pixels, so a
    // change made here is seen after Repaint.
    Image Picture(size_t i) const;

    // Covers every output with its captured picture, keyboard to the cover, and reports input to
    // `onEvent` while dispatching. false and why when it cannot (no capture, no layer shell).
    bool ShowCover(std::function<void(const CoverEvent&)> onEvent, std::string& error);
    // True once the compositor has configured every cover surface and each shows its picture.
    bool Covered() const;
    // Shows a changed rectangle of output i's picture (physical pixels).
    void Repaint(size_t i, int x, int y, int width, int height);
    void HideCover();

    // For the caller's event loop: readable -> DispatchPending(). Returns false once the connection
    // is lost (then the cover is gone too).
    int Fd() const;
    bool Dispatch(int timeoutMs = 0);

    struct State;  // the connection's objects; public only for the protocol callbacks

private:
    Session();
    std::unique_ptr<State> s_;
};

}  // namespace lumivex::wayland
