// The screens of a compositor that keeps its screen copy to itself yet offers viewports and either
// layer shell (KDE Plasma's KWin) or only xdg-shell (GNOME's mutter): the desktop portal captures,
// and the surfaces of the wlroots way (WaylandScreens) cover: layer surfaces, else one full-screen
// toplevel per output. A Qt window cannot show a picture 1:1 on a fractionally scaled output (Qt
// 6.4 draws it at the next whole scale and the compositor shrinks it); a surface of ours, its buffer
// in physical pixels and its viewport at the configured size, can. The overlay and the band are the
// cover's layers, and the key catcher of the start delay is the cover's.
//
// Outputs are the cover's (its pointer events carry them); the portal's cut pictures are matched
// to them by name, else by layout position, and handed to the cover: the pictures the portal's
// file was decoded into are the covers' buffers themselves, so nothing is copied or kept twice.
#pragma once

#include <memory>

#include "wayland/PortalScreens.h"
#include "wayland/WaylandScreens.h"

namespace lumivex::wayland {

class PortalLayerScreens final : public Screens {
public:
    // `covers` has layer shell or toplevels; the portal captures their outputs.
    explicit PortalLayerScreens(std::unique_ptr<WaylandScreens> covers);
    ~PortalLayerScreens() override;

    const std::vector<Output>& Outputs() const override { return covers_->Outputs(); }
    bool CapturesLater() const override { return true; }
    void BeginCapture(std::function<void(const Captured&)> done) override;
    void CancelCapture() override { portal_->CancelCapture(); }
    Image Picture(size_t i) const override { return covers_->Picture(i); }
    bool ShowCover(std::function<void(const CoverEvent&)> onEvent, CaptureProblem& problem) override {
        return covers_->ShowCover(std::move(onEvent), problem);
    }
    bool Covered() const override { return covers_->Covered(); }
    void Repaint(size_t i, int x, int y, int width, int height) override { covers_->Repaint(i, x, y, width, height); }
    bool ShowsLayers() const override { return true; }
    void SetLayers(size_t i, const Layers& layers) override { covers_->SetLayers(i, layers); }
    bool CatchKeys(std::function<void(const CoverEvent&)> onEvent) override { return covers_->CatchKeys(std::move(onEvent)); }
    void ReleaseKeys() override { covers_->ReleaseKeys(); }
    void HideCover() override { covers_->HideCover(); }
    bool SetClipboard(const std::string& text) override { return covers_->SetClipboard(text); }

private:
    // The portal's pictures become the covers' buffers.
    Captured Hand(const Captured& portal);

    std::unique_ptr<PortalScreens> portal_;
    std::unique_ptr<WaylandScreens> covers_;
};

}  // namespace lumivex::wayland
