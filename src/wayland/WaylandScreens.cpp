/*
 * Sets up a connection to the compositor, keeps it running and takes it down again. Connect()
 * opens the display, collects outputs in `arriving`, and moves them to `screens` once they are
 * described. After that the caller's event loop drives everything through Dispatch(), which runs
 * Pump(). All state lives in State, whose destructor also cleans up after a Connect() that fails
 * halfway.
 */
#include "wayland/WaylandScreensState.h"

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace lumivex::wayland {

// Closed covers are reported only after Read() has returned. The flag is cleared before the loop,
// so a close flagged during Emit() waits for the next call.
bool WaylandScreens::State::Pump(int timeoutMs) {
    if (!Read(timeoutMs)) return false;
    if (closedPending) {
        closedPending = false;
        for (auto& s : screens)
            if (s->inCover && s->closed) Emit(CoverEvent::Kind::Closed, s.get(), 0);
    }
    return Flush();
}

WaylandScreens::WaylandScreens() : s_(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State to delete it.
WaylandScreens::~WaylandScreens() = default;

WaylandScreens::State::~State() {
    if (!display) return;
    for (auto* list : {&screens, &arriving})
        for (auto& s : *list) {
            DestroyCover(*s);
            EndCopies(*s);
            if (s->xdgOutput) zxdg_output_v1_destroy(s->xdgOutput);
            wl_output_destroy(s->output);
        }
    DestroyRoleSurface(catcher, catcherLayer, catcherXdg, catcherToplevel);
    catcherPixel.Release();
    if (clipSource) wl_data_source_destroy(clipSource);
    if (cursorSurface) wl_surface_destroy(cursorSurface);
    // An entry can hold a null theme, which wl_cursor_theme_destroy does not accept.
    for (auto& [scale, theme] : cursorThemes)
        if (wl_cursor_theme* t = theme.get()) wl_cursor_theme_destroy(t);
}

std::unique_ptr<WaylandScreens> WaylandScreens::Connect(const char* display, CaptureProblem& problem) {
    std::unique_ptr<WaylandScreens> screens(new WaylandScreens());
    State& st = *screens->s_;
    if (!st.Open(display)) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    // First the globals, then what the outputs (and their xdg-output views) tell.
    if (wl_display_roundtrip(st.display) < 0) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    // Done after the first roundtrip because globals come in any order: an output may be announced
    // before the xdg-output manager.
    for (auto& s : st.arriving) st.WatchXdgOutput(*s);
    if (wl_display_roundtrip(st.display) < 0 || wl_display_roundtrip(st.display) < 0) {
        problem = CaptureProblem::CompositorGone;
        return nullptr;
    }
    if (!st.compositor || !st.shm) {
        problem = CaptureProblem::NoSurfaces;
        return nullptr;
    }
    // An output that never said done (wl_output version 1) is as described as it will be.
    for (auto& s : st.arriving) {
        s->described = true;
        st.screens.push_back(std::move(s));
    }
    // The moves left null pointers behind, which ~State() would dereference when it walks this
    // list.
    st.arriving.clear();
    st.Publish();
    if (st.screens.empty()) {
        problem = CaptureProblem::NoOutputs;
        return nullptr;
    }
    for (auto& s : st.screens) st.LoadCursorTheme(s->integerScale);
    return screens;
}

bool WaylandScreens::HasScreenCopy() const { return s_->screencopy != nullptr; }
bool WaylandScreens::HasLayerShell() const { return s_->layerShell != nullptr; }
bool WaylandScreens::HasToplevels() const { return s_->wmBase != nullptr; }
bool WaylandScreens::HasViewporter() const { return s_->viewporter != nullptr; }
int WaylandScreens::Fd() const { return s_->Fd(); }
wl_display* WaylandScreens::Display() const { return s_->display; }
bool WaylandScreens::Dispatch(int timeoutMs) { return s_->Pump(timeoutMs); }

}  // namespace lumivex::wayland
