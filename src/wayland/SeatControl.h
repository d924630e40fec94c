// What the program does to the seat of a Wayland session, on a connection of its own: it moves the
// pointer (the wlroots virtual-pointer protocol) and owns the clipboard (the wlroots data-control
// protocol), each only where the compositor offers it. GNOME and KDE Plasma offer neither: the
// pointer stays where the user puts it, and the clipboard goes through Qt's own windows.
#pragma once

#include <QSocketNotifier>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Types.h"
#include "wayland/Screens.h"

struct wl_display;

namespace lumivex::wayland {

class SeatControl {
public:
    // On `shared`, a connection the caller reads (its way's), else on a connection of its own to
    // $WAYLAND_DISPLAY; null when there is no compositor to reach.
    static std::unique_ptr<SeatControl> Connect(wl_display* shared);
    ~SeatControl();
    SeatControl(const SeatControl&) = delete;
    SeatControl& operator=(const SeatControl&) = delete;

    bool CanMovePointer() const;
    // Puts the pointer on the screen point; the compositor reports the move to the surface beneath
    // as any other. False when it cannot.
    bool MovePointer(const std::vector<Output>& outputs, Point screen);
    // Offers the text as the clipboard's plain text until another client takes the clipboard;
    // pastes are answered from Qt's loop. False when the compositor has no data control.
    bool SetClipboard(const std::string& text);

    struct State;  // the connection and its objects (SeatControl.cpp)

private:
    explicit SeatControl(std::unique_ptr<State> state);
    void OnReadable();

    std::unique_ptr<State> state_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumivex::wayland
