#include "wayland/PortalScreens.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <wayland-client.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "wayland/CoverWindows.h"
#include "wayland/PortalRequest.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace lumivex::wayland {

namespace {

// ---- Outputs ---------------------------------------------------------------------------------

// What each wl_output says of itself: the mode is the output's pixels whatever the layout's units.
struct OutputMode {
    std::string name;
    int x = 0, y = 0;  // layout position (xdg-output)
    int width = 0, height = 0;  // current mode, transformed to how it is shown
    int transform = 0;
    int scale = 1;
    bool positioned = false;
};

struct ModeReader {
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* manager = nullptr;
    std::deque<std::pair<wl_output*, OutputMode>> outputs;  // deque: listeners keep pointers into it
    std::vector<zxdg_output_v1*> xdgOutputs;
};

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t transform) {
        static_cast<OutputMode*>(data)->transform = transform;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        static_cast<OutputMode*>(data)->width = width;
        static_cast<OutputMode*>(data)->height = height;
    },
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) { static_cast<OutputMode*>(data)->scale = factor; },
    [](void* data, wl_output*, const char* name) { static_cast<OutputMode*>(data)->name = name; },
    [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener kXdgOutputListener = {
    [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        auto* m = static_cast<OutputMode*>(data);
        m->x = x;
        m->y = y;
        m->positioned = true;
    },
    [](void*, zxdg_output_v1*, int32_t, int32_t) {},
    [](void*, zxdg_output_v1*) {},
    [](void* data, zxdg_output_v1*, const char* name) { static_cast<OutputMode*>(data)->name = name; },
    [](void*, zxdg_output_v1*, const char*) {},
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
        auto* r = static_cast<ModeReader*>(data);
        if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
            auto* o = static_cast<wl_output*>(wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 4u)));
            r->outputs.emplace_back(o, OutputMode{});
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && version >= 2) {
            r->manager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// The outputs' modes, asked on a connection of our own (Qt keeps the mode to itself): Qt's screen
// geometry is the layout, whose units are physical pixels on GNOME in physical layout mode and
// logical ones elsewhere, so only the mode says how many pixels an output has.
std::vector<OutputMode> ReadModes() {
    std::vector<OutputMode> modes;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return modes;
    ModeReader r;
    r.registry = wl_display_get_registry(display);
    wl_registry_add_listener(r.registry, &kRegistryListener, &r);
    wl_display_roundtrip(display);
    for (auto& [output, mode] : r.outputs) {
        wl_output_add_listener(output, &kOutputListener, &mode);
        if (r.manager) {
            zxdg_output_v1* x = zxdg_output_manager_v1_get_xdg_output(r.manager, output);
            zxdg_output_v1_add_listener(x, &kXdgOutputListener, &mode);
            r.xdgOutputs.push_back(x);
        }
    }
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    for (auto& [output, mode] : r.outputs) {
        if (mode.transform % 2 == 1) std::swap(mode.width, mode.height);  // 90 and 270 degrees
        modes.push_back(mode);
    }
    for (zxdg_output_v1* x : r.xdgOutputs) zxdg_output_v1_destroy(x);
    if (r.manager) zxdg_output_manager_v1_destroy(r.manager);
    for (auto& [output, mode] : r.outputs) wl_output_destroy(output);
    wl_registry_destroy(r.registry);
    wl_display_disconnect(display);
    return modes;
}

// Qt's screens in Qt's order: the layout rectangle from Qt, the pixels from the output's mode, and
// the factor of a surface covering it as the integer scale the output announces (what Qt gives a
// window there as its device pixel ratio). Without a mode: the layout times that ratio.
std::vector<Output> ScreensOf(const QList<QScreen*>& screens) {
    const std::vector<OutputMode> modes = ReadModes();
    std::vector<Output> outputs;
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        const double dpr = screen->devicePixelRatio();
        Output o;
        o.name = screen->name().toStdString();
        o.x = g.x();
        o.y = g.y();
        o.width = g.width();
        o.height = g.height();
        o.pixelWidth = static_cast<int>(std::lround(g.width() * dpr));
        o.pixelHeight = static_cast<int>(std::lround(g.height() * dpr));
        o.pixelRatio = dpr;
        auto match = std::find_if(modes.begin(), modes.end(), [&](const OutputMode& m) {
            return !o.name.empty() && m.name == o.name;
        });
        if (match == modes.end())
            match = std::find_if(modes.begin(), modes.end(),
                                 [&](const OutputMode& m) { return m.positioned && m.x == o.x && m.y == o.y; });
        if (match != modes.end() && match->width > 0 && match->height > 0) {
            o.pixelWidth = match->width;
            o.pixelHeight = match->height;
        }
        outputs.push_back(o);
    }
    return outputs;
}

}  // namespace

struct PortalScreens::State final : CoverHost {
    std::vector<Output> outputs;
    std::vector<std::unique_ptr<SharedPicture>> shared;  // one per output: the pixels themselves
    std::vector<QImage> pictures;   // views of them, Format_RGB32, shown by the covers as they are
    std::vector<uint32_t*> pixels;  // their bits, taken once so that no later access copies them
    // Shown (configured by the compositor, unmapped: nothing is committed) while the portal works.
    std::vector<QPointer<CoverWindow>> covers;
    bool coversFresh = false;       // made for the coming cover, never revealed
    std::vector<QPointer<CoverWindow>> retired;  // hidden, their deletion still queued
    std::function<void(const CoverEvent&)> onEvent;
    QPointer<KeyCatcher> catcher;
    std::function<void(const CoverEvent&)> onKeys;  // the catcher's
    QObject context;                // answers from the exchange's thread arrive through it
    uint64_t requests = 0;          // captures begun
    uint64_t awaited = 0;           // the one whose answer is awaited; 0: none
    bool coverWindows = true;       // false: capture only
    std::function<std::vector<Output>()> coverOutputs;  // capture only: the cover's outputs
    std::vector<Output> ReadOutputs() const { return coverOutputs ? coverOutputs() : ScreensOf(QGuiApplication::screens()); }

    const std::vector<Output>& Outputs() const override { return outputs; }
    const std::vector<QImage>& Pictures() const override { return pictures; }
    // The cover has the keyboard: the catcher is no longer needed.
    void CoverFocused() override { ReleaseCatcher(); }
    void EmitKey(const CoverEvent& e) override {
        if (onKeys) {
            auto keep = onKeys;  // the handler may release the catcher
            keep(e);
        }
    }
    void ReleaseCatcher() {
        onKeys = nullptr;
        if (catcher) {
            catcher->hide();
            catcher->deleteLater();  // may run inside its own key handler
        }
        catcher = nullptr;
    }
    void Emit(const CoverEvent& e) override {
        if (onEvent) {
            auto keep = onEvent;  // the handler may hide the cover and drop onEvent
            keep(e);
        }
    }
    void Retire(std::vector<QPointer<CoverWindow>>& windows) {
        for (auto& c : windows) {
            if (!c) continue;
            c->Hide();
            c->deleteLater();  // may run inside one of its event handlers
            retired.push_back(c);
        }
        windows.clear();
        coversFresh = false;
        std::erase_if(retired, [](const QPointer<CoverWindow>& c) { return c.isNull(); });
    }
    // Windows for every output, configured full-screen but not mapped while the portal works.
    void MakeCovers();
    bool Take(Exchange& ex) {
        if (!ex.result.ok) return false;
        shared = std::move(ex.pictures);
        pictures.clear();
        pixels.clear();
        for (const auto& p : shared) {
            pictures.emplace_back(reinterpret_cast<uchar*>(p->Pixels()), p->Width(), p->Height(), p->Stride(),
                                  QImage::Format_RGB32);
            pixels.push_back(p->Pixels());
        }
        return true;
    }
};

void PortalScreens::State::MakeCovers() {
    Retire(covers);
    if (!coverWindows) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (static_cast<size_t>(screens.size()) != outputs.size()) return;
    for (size_t i = 0; i < outputs.size(); ++i) {
        auto* w = new CoverWindow(*this, i, screens[static_cast<qsizetype>(i)]);
        // The compositor makes the full-screen toplevel and configures it now; it maps with the
        // first picture, so the answer finds nothing left to negotiate.
        w->showFullScreen();
        covers.emplace_back(w);
    }
    coversFresh = true;
}

// ---- PortalScreens -----------------------------------------------------------------------------

PortalScreens::PortalScreens() : s_(std::make_unique<State>()) {
    RegisterPortalTypes();
    s_->outputs = s_->ReadOutputs();
}

PortalScreens::PortalScreens(std::function<std::vector<Output>()> outputs) : s_(std::make_unique<State>()) {
    s_->coverWindows = false;
    s_->coverOutputs = std::move(outputs);
    RegisterPortalTypes();
    s_->outputs = s_->ReadOutputs();
}

PortalScreens::~PortalScreens() {
    s_->onEvent = nullptr;
    // They refer to the state going now. An exchange still running ends on its own; its answer
    // has nobody to go to.
    for (auto& c : s_->covers) delete c.data();
    for (auto& c : s_->retired) delete c.data();
    s_->onKeys = nullptr;
    delete s_->catcher.data();
}

bool PortalScreens::CatchKeys(std::function<void(const CoverEvent&)> onEvent) {
    s_->onKeys = std::move(onEvent);
    if (!s_->catcher) {
        s_->catcher = new KeyCatcher(*s_);
        s_->catcher->show();
    }
    return true;
}

void PortalScreens::ReleaseKeys() { s_->ReleaseCatcher(); }

const std::vector<Output>& PortalScreens::Outputs() const { return s_->outputs; }

void PortalScreens::BeginCapture(std::function<void(const Captured&)> done) {
    const bool coverUp = std::any_of(s_->covers.begin(), s_->covers.end(),
                                     [](const QPointer<CoverWindow>& c) { return c && c->Revealed(); });
    if (!coverUp) s_->outputs = s_->ReadOutputs();
    const uint64_t request = s_->awaited = ++s_->requests;
    auto exchange = std::make_shared<Exchange>();
    QThread* thread = QThread::create([exchange, outputs = s_->outputs] { *exchange = RunExchange(outputs); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, &s_->context, [this, request, exchange, done = std::move(done)] {
        if (request != s_->awaited) return;  // cancelled, or a later capture replaced it
        s_->awaited = 0;
        if (s_->Take(*exchange)) done({true, {}, {}});
        else {
            s_->Retire(s_->covers);
            done(exchange->result);
        }
    });
    thread->start();
    // The windows exist before the answer arrives; nothing is shown until ShowCover.
    if (!coverUp) s_->MakeCovers();
}

void PortalScreens::CancelCapture() {
    if (s_->awaited == 0) return;
    s_->awaited = 0;
    s_->Retire(s_->covers);
}

std::unique_ptr<SharedPicture> PortalScreens::HandOver(size_t i) {
    if (i >= s_->shared.size() || !s_->shared[i]) return nullptr;
    // The view goes first: it points into the pixels handed over.
    s_->pictures[i] = QImage();
    s_->pixels[i] = nullptr;
    return std::move(s_->shared[i]);
}

Image PortalScreens::Picture(size_t i) const {
    if (i >= s_->pictures.size() || !s_->pixels[i]) return {};
    const QImage& p = s_->pictures[i];
    return {p.width(), p.height(), static_cast<int>(p.bytesPerLine()), s_->pixels[i]};
}

bool PortalScreens::ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) {
    if (!s_->coverWindows) {
        problem = CaptureProblem::CoverNotShown;
        return false;
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (s_->pictures.empty() || s_->pictures.size() != s_->outputs.size() ||
        static_cast<size_t>(screens.size()) != s_->outputs.size()) {
        HideCover();
        problem = CaptureProblem::LayoutChanged;
        return false;
    }
    const bool made = s_->coversFresh && s_->covers.size() == s_->outputs.size() &&
                      std::all_of(s_->covers.begin(), s_->covers.end(), [](const QPointer<CoverWindow>& c) { return !c.isNull(); });
    if (!made) {
        HideCover();
        s_->MakeCovers();
    }
    s_->onEvent = std::move(onEvent);
    s_->coversFresh = false;
    for (auto& w : s_->covers) w->Reveal();
    // Keyboard to the cover: any of its windows will do, the keys carry no place.
    s_->covers.front()->requestActivate();
    return true;
}

bool PortalScreens::Covered() const {
    if (s_->covers.empty()) return false;
    return std::all_of(s_->covers.begin(), s_->covers.end(), [](const QPointer<CoverWindow>& c) { return c && c->Shows(); });
}

void PortalScreens::Repaint(size_t i, int x, int y, int width, int height) {
    if (i >= s_->covers.size() || !s_->covers[i] || i >= s_->pictures.size()) return;
    CoverWindow* w = s_->covers[i];
    const QImage& p = s_->pictures[i];
    const double sx = double(std::max(w->width(), 1)) / std::max(p.width(), 1);
    const double sy = double(std::max(w->height(), 1)) / std::max(p.height(), 1);
    w->Update(QRectF(x * sx, y * sy, width * sx, height * sy).toAlignedRect());
}

void PortalScreens::HideCover() {
    s_->onEvent = nullptr;
    s_->Retire(s_->covers);
}

}  // namespace lumivex::wayland
