#include "wayland/WaylandScreensState.h"

#include "xdg-output-unstable-v1-client-protocol.h"

namespace lumivex::wayland {

namespace {

void OutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (!s->xdgOutput) {
        s->info.x = x;
        s->info.y = y;
    }
}

void OutputMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        s->info.pixelWidth = w;
        s->info.pixelHeight = h;
    }
}

void OutputDone(void* data, wl_output*) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->owner->Described(*s);
}

void OutputScale(void* data, wl_output*, int32_t factor) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->integerScale = std::max(factor, 1);
    s->info.statedScale = 0;  // a new scale: stated again to the next cover
}

void OutputName(void* data, wl_output*, const char* name) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (s->info.name.empty()) s->info.name = name;
}

void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {.geometry = OutputGeometry, .mode = OutputMode, .done = OutputDone,
    .scale = OutputScale, .name = OutputName, .description = OutputDescription};

void XdgOutputLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->info.x = x;
    s->info.y = y;
}

void XdgOutputLogicalSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->info.width = w;
    s->info.height = h;
    s->hasLogicalSize = true;
}

// Deprecated from version 3 on (wl_output.done closes the description then); earlier, this.
void XdgOutputDone(void* data, zxdg_output_v1* x) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (zxdg_output_v1_get_version(x) < 3) s->owner->Described(*s);
}

void XdgOutputName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<WaylandScreens::State::Screen*>(data)->info.name = name;
}

void XdgOutputDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {.logical_position = XdgOutputLogicalPosition,
    .logical_size = XdgOutputLogicalSize, .done = XdgOutputDone, .name = XdgOutputName,
    .description = XdgOutputDescription};

}  // namespace

// An output joins once the compositor has described it (wl_output.done, which also closes the
// xdg-output's description); one bound before the session was ready is described at Connect.
void WaylandScreens::State::AddOutput(uint32_t name, uint32_t version) {
    auto s = std::make_unique<Screen>();
    s->owner = this;
    s->globalName = name;
    s->info.id = name;
    s->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 4);
    wl_output_add_listener(s->output, &kOutputListener, s.get());
    WatchXdgOutput(*s);
    arriving.push_back(std::move(s));
}

void WaylandScreens::State::WatchXdgOutput(Screen& s) {
    if (!xdgOutputs || s.xdgOutput) return;
    s.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, s.output);
    zxdg_output_v1_add_listener(s.xdgOutput, &kXdgOutputListener, &s);
}

void WaylandScreens::State::Described(Screen& s) {
    // Without xdg-output the first done has the mode only: wait for the logical size when it comes.
    if (xdgOutputs && !s.xdgOutput) return;
    if (xdgOutputs && !s.hasLogicalSize) return;
    s.described = true;
    for (auto it = arriving.begin(); it != arriving.end(); ++it)
        if (it->get() == &s) {
            screens.push_back(std::move(*it));
            arriving.erase(it);
            break;
        }
    Publish();
}

void WaylandScreens::State::Publish() {
    outputs.clear();
    for (auto& s : screens) {
        if (!s->hasLogicalSize) {
            s->info.width = s->info.pixelWidth / s->integerScale;
            s->info.height = s->info.pixelHeight / s->integerScale;
        }
        // A full-screen surface's device pixels per unit: the cover's as configured, else the
        // whole scale the output announces (in GNOME's physical layout mode the layout says 1).
        s->info.pixelRatio = s->configured && s->logicalWidth > 0 ? double(s->info.pixelWidth) / s->logicalWidth
                                                                   : s->integerScale;
        outputs.push_back(s->info);
    }
}

// An output gone: it leaves the outputs, the capture and the cover; the others stay as they are.
void WaylandScreens::State::RemoveOutput(uint32_t name) {
    for (auto* list : {&screens, &arriving}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            Screen& s = **it;
            if (s.globalName != name) continue;
            if (pointerScreen == &s) pointerScreen = nullptr;
            const bool covered = s.inCover;
            DestroyCover(s);
            EndCopies(s);
            if (s.xdgOutput) zxdg_output_v1_destroy(s.xdgOutput);
            if (wl_output_get_version(s.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(s.output);
            else
                wl_output_destroy(s.output);
            list->erase(it);
            Publish();
            if (covered) RegainKeyboard();
            return;
        }
    }
}

const std::vector<Output>& WaylandScreens::Outputs() const { return s_->outputs; }

}  // namespace lumivex::wayland
