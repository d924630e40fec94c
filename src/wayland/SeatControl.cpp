/*
 * Moves the pointer and serves the clipboard through two wlroots protocols, with one State shared
 * by the methods and the Wayland listeners. Connect binds what the compositor announces and makes
 * the clipboard device; MovePointer and SetClipboard then queue requests and flush them. Pastes
 * and clipboard changes come back as events, dispatched by OnReadable on a connection of its own
 * and by the caller on a shared one. The listeners hold a raw pointer to State, so it must keep
 * its address until its proxies are destroyed.
 */
#include "wayland/SeatControl.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "wayland/WaylandScreens.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace lumivex::wayland {

namespace {

// Milliseconds cut to 32 bits, which wrap after about 49.7 days; event times have no fixed
// starting point.
uint32_t Now() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The text types the clipboard offers; readers ask for one of them.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

}  // namespace

// A null global means the compositor did not announce it, and the methods that need it answer
// false.
struct SeatControl::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    // Made by the first MovePointer and kept for later ones.
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwlr_data_control_manager_v1* dataControl = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // The clipboard this program offers now, and its text.
    zwlr_data_control_source_v1* source = nullptr;
    // Must outlive SetClipboard: the text is written out when somebody pastes, not when it is
    // offered.
    std::string text;
    // Set when dispatching fails in OnReadable and not cleared again; moves and new clipboard
    // texts are refused from then on.
    bool lost = false;
    bool shared = false;  // the display is the caller's: read and closed there

    // Objects go before the managers that made them, and the connection last, since destroying a
    // proxy still uses it.
    ~State() {
        if (source) zwlr_data_control_source_v1_destroy(source);
        if (device) zwlr_data_control_device_v1_destroy(device);
        if (dataControl) zwlr_data_control_manager_v1_destroy(dataControl);
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (pointers) zwlr_virtual_pointer_manager_v1_destroy(pointers);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        // A shared connection lives on, so the destroy requests are sent now instead of waiting in
        // its buffer.
        if (display && shared) wl_display_flush(display);
        else if (display) wl_display_disconnect(display);
    }
};

namespace {

using State = SeatControl::State;

// The first global of each kind wins, so a second seat is ignored. Binding version 1 keeps out
// later events, such as the data control's primary selection, for which the listeners below have
// no handler.
const wl_registry_listener kRegistryListener = {
    .global = [](void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        auto* st = static_cast<State*>(data);
        if (!std::strcmp(iface, wl_seat_interface.name) && !st->seat)
            st->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
        else if (!std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) && !st->pointers)
            st->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        else if (!std::strcmp(iface, zwlr_data_control_manager_v1_interface.name) && !st->dataControl)
            st->dataControl = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_data_control_manager_v1_interface, 1));
    },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

// What others put on the clipboard is not read: each offer is let go when it is announced.
const zwlr_data_control_device_v1_listener kDeviceListener = {
    .data_offer = [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
    .selection =
        [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            // The offer is null when the clipboard is empty.
            if (offer) zwlr_data_control_offer_v1_destroy(offer);
        },
    .finished =
        [](void* data, zwlr_data_control_device_v1*) {
            auto* st = static_cast<State*>(data);
            zwlr_data_control_device_v1_destroy(st->device);
            // Makes SetClipboard answer false and keeps the destructor from destroying the device
            // twice.
            st->device = nullptr;
        },
};

const zwlr_data_control_source_v1_listener kSourceListener = {
    .send =
        [](void* data, zwlr_data_control_source_v1* source, const char*, int32_t fd) {
            auto* st = static_cast<State*>(data);
            // A replaced source can still be asked before its cancellation arrives: it gets an
            // empty answer, not the newer text. The requested type is ignored because every type
            // carries the same bytes.
            WritePaste(fd, source == st->source ? st->text : std::string());
        },
    .cancelled =
        [](void* data, zwlr_data_control_source_v1* source) {
            // Another client took the clipboard.
            auto* st = static_cast<State*>(data);
            // After "a" and then "b" are offered, the cancellation of a's source finds b's in
            // State: only a's proxy goes, and the text "b" stays.
            if (source == st->source) {
                st->source = nullptr;
                st->text.clear();
            }
            zwlr_data_control_source_v1_destroy(source);
        },
};

}  // namespace

std::unique_ptr<SeatControl> SeatControl::Connect(wl_display* shared) {
    auto st = std::make_unique<State>();
    st->shared = shared != nullptr;
    st->display = shared ? shared : wl_display_connect(nullptr);
    if (!st->display) return nullptr;
    st->registry = wl_display_get_registry(st->display);
    wl_registry_add_listener(st->registry, &kRegistryListener, st.get());
    // The first round trip brings the globals. It dispatches the default queue, so on a shared
    // connection the caller's own listeners may run here too.
    if (wl_display_roundtrip(st->display) < 0) return nullptr;
    if (st->seat && st->dataControl) {
        st->device = zwlr_data_control_manager_v1_get_data_device(st->dataControl, st->seat);
        zwlr_data_control_device_v1_add_listener(st->device, &kDeviceListener, st.get());
    }
    // The second sends the binds and the device request, and handles the events they cause.
    // Missing protocols are no failure here; a broken connection is.
    if (wl_display_roundtrip(st->display) < 0) return nullptr;
    return std::unique_ptr<SeatControl>(new SeatControl(std::move(st)));
}

SeatControl::SeatControl(std::unique_ptr<State> state) : state_(std::move(state)) {
    if (state_->shared) return;  // its events come with the way's
    notifier_ = std::make_unique<QSocketNotifier>(wl_display_get_fd(state_->display), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
}

SeatControl::~SeatControl() {
    // The notifier watches the connection's descriptor, so it goes before State closes it.
    notifier_.reset();
    state_.reset();
}

void SeatControl::OnReadable() {
    if (state_->lost || !notifier_) return;
    // Dispatching blocks when nothing has arrived, so this runs only when the socket is readable.
    if (wl_display_dispatch(state_->display) < 0) {
        // The compositor is gone: nothing more is served or moved.
        state_->lost = true;
        // A closed socket stays readable and would wake the loop endlessly.
        notifier_->setEnabled(false);
    }
}

bool SeatControl::CanMovePointer() const { return !state_->lost && state_->seat && state_->pointers; }

bool SeatControl::MovePointer(const std::vector<Output>& outputs, Point screen) {
    if (!CanMovePointer()) return false;
    const std::optional<LayoutPoint> p = LayoutPointOf(outputs, screen);
    if (!p) return false;
    // Absolute motion spans the layout's bounds; a fine grid keeps the point inside its pixel.
    const LayoutBox box = LayoutBoxOf(outputs);
    const double left = box.left, top = box.top, right = box.right, bottom = box.bottom;
    constexpr double kGrid = 1024;
    // The protocol takes unsigned 32-bit numbers: 4e9 stays below 4294967295 and allows a layout
    // 3906250 units wide. An empty layout has no extent to scale by.
    if (right <= left || bottom <= top || (right - left) * kGrid > 4e9 || (bottom - top) * kGrid > 4e9) return false;
    if (!state_->pointer) state_->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(state_->pointers, state_->seat);
    // Position and extent share the grid: x = 2000.5 in a layout from 0 to 3840 is sent as 2048512
    // of 3932160.
    zwlr_virtual_pointer_v1_motion_absolute(state_->pointer, Now(), static_cast<uint32_t>(std::lround((p->x - left) * kGrid)),
                                            static_cast<uint32_t>(std::lround((p->y - top) * kGrid)),
                                            static_cast<uint32_t>(std::lround((right - left) * kGrid)),
                                            static_cast<uint32_t>(std::lround((bottom - top) * kGrid)));
    zwlr_virtual_pointer_v1_frame(state_->pointer);
    return wl_display_flush(state_->display) >= 0;
}

bool SeatControl::SetClipboard(const std::string& text) {
    if (state_->lost || !state_->device) return false;
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state_->dataControl);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, state_.get());
    // All types must be offered before the source becomes the selection; the protocol forbids
    // adding one later.
    for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(source, type);
    zwlr_data_control_device_v1_set_selection(state_->device, source);
    // The one offered before is cancelled by the compositor and let go then.
    state_->source = source;
    // Source and text change together before any event is dispatched, so a paste cannot meet one
    // without the other.
    state_->text = text;
    return wl_display_flush(state_->display) >= 0;
}

}  // namespace lumivex::wayland
