#include "wayland/WaylandScreensState.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace lumivex::wayland {

namespace {

void CopyBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (s->offered) return;
    s->offered = true;
    s->offerFormat = format;
    s->offerWidth = static_cast<int>(w);
    s->offerHeight = static_cast<int>(h);
    s->offerStride = static_cast<int>(stride);
    // Before version 3 there is no buffer_done: the one shared-memory offer is all there is.
    if (zwlr_screencopy_frame_v1_get_version(frame) < 3) s->owner->StartCopy(*s);
}

void CopyFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<WaylandScreens::State::Screen*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void CopyReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<WaylandScreens::State::Screen*>(data)->ready = true;
}

void CopyFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<WaylandScreens::State::Screen*>(data)->failed = true;
}

void CopyDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}

void CopyLinuxDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}

void CopyBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    s->owner->StartCopy(*s);
}

const zwlr_screencopy_frame_v1_listener kFrameListener = {.buffer = CopyBuffer, .flags = CopyFlags,
    .ready = CopyReady, .failed = CopyFailed, .damage = CopyDamage, .linux_dmabuf = CopyLinuxDmabuf,
    .buffer_done = CopyBufferDone};

}  // namespace

void WaylandScreens::State::EndCopies(Screen& s) {
    if (s.frame) zwlr_screencopy_frame_v1_destroy(s.frame);
    if (s.warmFrame) zwlr_screencopy_frame_v1_destroy(s.warmFrame);
    s.frame = s.warmFrame = nullptr;
    s.image.Release();
}

void WaylandScreens::State::StartCopy(Screen& s) {
    if (s.copying) return;
    s.copying = true;
    if (s.offered) s.lastFormat = s.offerFormat;
    // The cover paints these pixels as they are: only 32-bit formats whose bytes mean the same.
    const bool usable = s.offered && s.offerWidth > 0 && s.offerHeight > 0 &&
                        s.offerStride >= s.offerWidth * 4 &&
                        (s.offerFormat == WL_SHM_FORMAT_XRGB8888 || s.offerFormat == WL_SHM_FORMAT_ARGB8888);
    if (!usable) {
        s.failed = true;
        return;
    }
    // A picture the compositor still holds (a cover not yet let go) is not reused: a new one.
    if (s.image.Held()) s.image.Release();
    if (!s.image.Shape(shm, s.offerFormat, s.offerWidth, s.offerHeight, s.offerStride)) {
        s.failed = true;
        return;
    }
    zwlr_screencopy_frame_v1_copy(s.frame, s.image.Buffer());
}

namespace {

// The copy that makes the compositor map a new picture buffer: into it if the offer fits, then done.
void EndWarmCopy(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    zwlr_screencopy_frame_v1_destroy(s->warmFrame);
    s->warmFrame = nullptr;
}

void WarmOffersDone(void* data, zwlr_screencopy_frame_v1* frame) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    if (s->warmFits) zwlr_screencopy_frame_v1_copy(frame, s->image.Buffer());
    else EndWarmCopy(data, frame);  // the capture makes the buffer the compositor wants
}

void WarmBuffer(void* data, zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
    auto* s = static_cast<WaylandScreens::State::Screen*>(data);
    const ShmBuffer& b = s->image;
    s->warmFits = b && !b.Held() && format == b.Format() && static_cast<int>(w) == b.Width() &&
                  static_cast<int>(h) == b.Height() && static_cast<int>(stride) == b.Stride();
    if (zwlr_screencopy_frame_v1_get_version(frame) < 3) WarmOffersDone(data, frame);
}

void WarmFlags(void*, zwlr_screencopy_frame_v1*, uint32_t) {}

void WarmReady(void* data, zwlr_screencopy_frame_v1* frame, uint32_t, uint32_t, uint32_t) {
    EndWarmCopy(data, frame);
}

void WarmDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}

void WarmLinuxDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}

const zwlr_screencopy_frame_v1_listener kWarmListener = {.buffer = WarmBuffer, .flags = WarmFlags,
    .ready = WarmReady, .failed = EndWarmCopy, .damage = WarmDamage, .linux_dmabuf = WarmLinuxDmabuf,
    .buffer_done = WarmOffersDone};

}  // namespace

// A compositor maps a client's buffer page by page as its first copy writes it: 8100 pages for a
// 3840x2160 picture, which took it 300 ms on a virtual machine where a page fault costs 40 us.
// Done here, at the start, that wait runs alongside the start delay instead of after it.
void WaylandScreens::PrepareCapture() {
    State& st = *s_;
    if (!st.screencopy || !st.shm) return;
    for (auto& s : st.screens) {
        const int w = s->info.pixelWidth, h = s->info.pixelHeight;
        ShmBuffer& b = s->image;
        if (w <= 0 || h <= 0 || s->warmFrame || b.Held()) continue;
        if (b && b.Width() == w && b.Height() == h && b.Format() == s->lastFormat) continue;  // mapped already
        if (!b.Shape(st.shm, s->lastFormat, w, h, w * 4)) continue;  // the capture tries again
        s->warmFrame = zwlr_screencopy_manager_v1_capture_output(st.screencopy, 0, s->output);
        zwlr_screencopy_frame_v1_add_listener(s->warmFrame, &kWarmListener, s.get());
    }
    wl_display_flush(st.display);
}

Captured WaylandScreens::Capture() {
    State& st = *s_;
    if (!st.screencopy)
        return {false, CaptureProblem::NoScreenCopy, {}};
    if (!st.shm || st.screens.empty())
        return {false, CaptureProblem::NoOutputs, {}};
    // A copy PrepareCapture asked for is let finish: the buffer is the same.
    st.WaitFor([&] { return std::none_of(st.screens.begin(), st.screens.end(), [](const auto& s) { return s->warmFrame != nullptr; }); },
               kAnswerTimeoutMs);
    for (auto& s : st.screens)
        if (s->warmFrame) EndWarmCopy(s.get(), s->warmFrame);
    HideCover();
    for (auto& s : st.screens) {
        s->offered = s->copying = s->ready = s->failed = s->yInvert = false;
        s->frame = zwlr_screencopy_manager_v1_capture_output(st.screencopy, 0, s->output);
        zwlr_screencopy_frame_v1_add_listener(s->frame, &kFrameListener, s.get());
    }
    // An output that comes meanwhile has no frame: it joins at the next capture. One that goes
    // takes its frame with it.
    auto settled = [&] {
        return std::all_of(st.screens.begin(), st.screens.end(),
                           [](const auto& s) { return !s->frame || s->ready || s->failed; });
    };
    st.WaitFor(settled, kAnswerTimeoutMs);
    std::string broken;
    for (auto& s : st.screens) {
        if (!s->frame) {
            s->image.Release();  // nothing of an earlier capture may be shown as this one
            continue;
        }
        zwlr_screencopy_frame_v1_destroy(s->frame);
        s->frame = nullptr;
        if (!s->ready || s->failed) broken += (broken.empty() ? "" : ", ") + s->info.name;
    }
    if (!broken.empty()) {
        for (auto& s : st.screens) s->image.Release();
        return {false, CaptureProblem::Failed, "the compositor could not copy the output " + broken};
    }
    if (std::none_of(st.screens.begin(), st.screens.end(), [](const auto& s) { return bool(s->image); }))
        return {false, CaptureProblem::NoOutputs, {}};
    for (auto& s : st.screens)
        if (s->image && s->yInvert) s->image.FlipRows();
    return {true, {}, {}};
}

bool WaylandScreens::TakePictures(const std::function<std::unique_ptr<SharedPicture>(const Output&)>& pictureOf,
                                  std::string& error) {
    State& st = *s_;
    st.HideShown();
    auto fail = [&](std::string why) {
        for (auto& s : st.screens) s->image.Release();
        error = std::move(why);
        return false;
    };
    if (st.screens.empty()) return fail("no outputs");
    for (auto& s : st.screens) {
        std::unique_ptr<SharedPicture> p = pictureOf(s->info);
        if (!p || p->Width() != s->info.pixelWidth || p->Height() != s->info.pixelHeight)
            return fail("no picture of " + std::to_string(s->info.pixelWidth) + "x" + std::to_string(s->info.pixelHeight) +
                        " pixels for the output " + s->info.name);
        // The buffer shown before goes (the compositor keeps what it still shows of it).
        if (!s->image.Adopt(st.shm, std::move(p))) return fail("no buffer for the output " + s->info.name);
    }
    return true;
}

Image WaylandScreens::Picture(size_t i) const {
    const ShmBuffer& b = s_->screens.at(i)->image;
    return {b.Width(), b.Height(), b.Stride(), b.Pixels()};
}

}  // namespace lumivex::wayland
