// Runs the Wayland capture and cover as the program will, and prints what it sees, one line each:
//   output I NAME X Y W H PW PH     every output (layout position and size, pixel size)
//   captured | capture-failed STATUS MESSAGE
//   covered | cover-failed MESSAGE
//   motion I PX PY | down I CODE PX PY | up I CODE PX PY | key CODE | keyup CODE | closed I
// then keeps the cover until killed or the compositor goes.
#include "wayland/WaylandScreens.h"

#include <cstdio>
#include <string>

using namespace lumivex::wayland;

int main() {
    lumivex::CaptureProblem problem{};
    auto session = Session::Connect(nullptr, problem);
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
    const Captured r = session->Capture();
    if (!r.ok) {
        std::printf("capture-failed %d %s\n", static_cast<int>(r.problem), r.detail.c_str());
        return 3;
    }
    std::puts("captured");
    std::fflush(stdout);
    auto report = [](const CoverEvent& e) {
        switch (e.kind) {
        case CoverEvent::Kind::Motion: std::printf("motion %zu %d %d\n", e.output, e.pixel.x, e.pixel.y); break;
        case CoverEvent::Kind::ButtonDown: std::printf("down %zu %u %d %d\n", e.output, e.code, e.pixel.x, e.pixel.y); break;
        case CoverEvent::Kind::ButtonUp: std::printf("up %zu %u %d %d\n", e.output, e.code, e.pixel.x, e.pixel.y); break;
        case CoverEvent::Kind::KeyDown: std::printf("key %u\n", e.code); break;
        case CoverEvent::Kind::KeyUp: std::printf("keyup %u\n", e.code); break;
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
