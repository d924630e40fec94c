#include "wayland/PortalLayerScreens.h"

#include <memory>
#include <utility>

namespace lumivex::wayland {

PortalLayerScreens::PortalLayerScreens(std::unique_ptr<WaylandScreens> covers)
    : portal_(std::make_unique<PortalScreens>([c = covers.get()] { return c->Outputs(); })), covers_(std::move(covers)) {}

PortalLayerScreens::~PortalLayerScreens() = default;

Captured PortalLayerScreens::Hand(const Captured& taken) {
    if (!taken.ok) return taken;
    const std::vector<Output>& cut = portal_->Outputs();
    // Each output's picture goes to the cover as it is: nothing of it stays with the portal's side.
    auto pictureOf = [&](const Output& o) -> std::unique_ptr<SharedPicture> {
        for (size_t i = 0; i < cut.size(); ++i)
            if (!o.name.empty() && cut[i].name == o.name) return portal_->HandOver(i);
        for (size_t i = 0; i < cut.size(); ++i)
            if (cut[i].name.empty() && cut[i].x == o.x && cut[i].y == o.y) return portal_->HandOver(i);
        return nullptr;
    };
    std::string error;
    const bool took = covers_->TakePictures(pictureOf, error);
    // Pictures no cover took (an output gone meanwhile) are not kept either.
    for (size_t i = 0; i < cut.size(); ++i) portal_->HandOver(i);
    if (!took) return {false, CaptureProblem::LayoutChanged, error};
    return {true, {}, {}};
}

void PortalLayerScreens::BeginCapture(std::function<void(const Captured&)> done) {
    // The covers are placed and configured while the portal works; they map with the picture.
    covers_->PrepareCover();
    portal_->BeginCapture([this, done = std::move(done)](const Captured& taken) { done(Hand(taken)); });
}

}  // namespace lumivex::wayland
