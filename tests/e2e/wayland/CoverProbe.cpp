// Runs the Wayland capture (after its preparation) and cover as the program will, and prints what it sees, one line each:
//   output I NAME X Y W H PW PH     every output (layout position and size, pixel size)
//   captured | capture-failed STATUS MESSAGE
//   covered | cover-failed MESSAGE
//   motion I PX PY | down I CODE PX PY | up I CODE PX PY | key KEY | keyup KEY | closed I
//   (KEY: see KeyText.h)
// then keeps the cover until killed or the compositor goes. With the argument "layers" it shows
// layers above the pictures as the program does: a 40x20 panel of 0xFFFF80 at the pointer's pixel
// + (10, 10), and while the left button is held the dotted band from where it went down.
#include "core/Types.h"
#include "wayland/WaylandScreens.h"

#include "KeyText.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace lumivex::wayland;

int main(int argc, char** argv) {
    const bool withLayers = argc > 1 && std::string(argv[1]) == "layers";
    lumivex::CaptureProblem problem{};
    auto session = WaylandScreens::Connect(nullptr, problem);
    if (!session) {
        std::printf("connect-failed %d\n", static_cast<int>(problem));
        return 2;
    }
    const auto& outputs = session->Outputs();
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        std::printf("output %zu %s %d %d %d %d %d %d\n", i, o.name.c_str(), o.x, o.y, o.width, o.height,
                    o.pixelWidth, o.pixelHeight);
    }
    session->PrepareCapture();  // as the program does at Start: the buffers' first copies
    const Captured r = session->Capture();
    if (!r.ok) {
        std::printf("capture-failed %d %s\n", static_cast<int>(r.problem), r.detail.c_str());
        return 3;
    }
    std::puts("captured");
    std::fflush(stdout);
    std::vector<uint32_t> panel(40 * 20, 0xFFFF80u);
    uint64_t version = 0;
    lumivex::Point press;
    bool held = false;
    auto layers = [&](const CoverEvent& e) {
        if (!withLayers) return;
        if (e.kind == CoverEvent::Kind::ButtonDown) {
            press = {e.pixel.x, e.pixel.y};
            held = true;
        } else if (e.kind == CoverEvent::Kind::ButtonUp) {
            held = false;
        } else if (e.kind != CoverEvent::Kind::Motion) {
            return;
        }
        for (size_t i = 0; i < session->Outputs().size(); ++i) {
            Layers l;
            if (i == e.output) {
                l.overlay = {e.pixel.x + 10, e.pixel.y + 10, e.pixel.x + 50, e.pixel.y + 30};
                l.overlayPixels = panel.data();
                l.overlayVersion = ++version;  // as the program's text changes with every move
                if (held)
                    l.bands.push_back({std::min(press.X, e.pixel.x), std::min(press.Y, e.pixel.y),
                                       std::max(press.X, e.pixel.x), std::max(press.Y, e.pixel.y)});
            }
            session->SetLayers(i, l);
        }
    };
    auto report = [&](const CoverEvent& e) {
        layers(e);
        switch (e.kind) {
        case CoverEvent::Kind::Motion: std::printf("motion %zu %d %d\n", e.output, e.pixel.x, e.pixel.y); break;
        case CoverEvent::Kind::ButtonDown: std::printf("down %zu %u %d %d\n", e.output, e.code, e.pixel.x, e.pixel.y); break;
        case CoverEvent::Kind::ButtonUp: std::printf("up %zu %u %d %d\n", e.output, e.code, e.pixel.x, e.pixel.y); break;
        case CoverEvent::Kind::KeyDown: std::printf("key %s\n", KeyText(e).c_str()); break;
        case CoverEvent::Kind::KeyUp: std::printf("keyup %s\n", KeyText(e).c_str()); break;
        case CoverEvent::Kind::Closed: std::printf("closed %zu\n", e.output); break;
        }
        std::fflush(stdout);
    };
    if (!session->ShowCover(report, problem)) {
        std::printf("cover-failed %d\n", static_cast<int>(problem));
        return 4;
    }
    std::puts("covered");
    std::fflush(stdout);
    while (session->Dispatch(-1)) {
    }
    return 0;
}
