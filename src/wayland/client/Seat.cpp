/*
 * Turns the seat's pointer and keyboard events into CoverEvents, sets the pointer's arrow and
 * offers text as the clipboard. SeatAdded listens for the seat's capabilities, and the devices are
 * made when these are announced. Pointer events keep the screen and position in the shared State,
 * from which Emit works out the output and pixel for onEvent. Keyboard events keep the focus and
 * the latest serial, which SetClipboard needs; the text itself is written later, when a reader
 * asks and the events are pumped.
 */
#include "wayland/WaylandScreensState.h"

#include "cursor-shape-v1-client-protocol.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace lumivex::wayland {

// A reader that has gone away must not end the program: SIGPIPE is held back for the write and
// taken away if it came.
void WritePaste(int fd, const std::string& text) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The SIGPIPE of a failed write goes to the writing thread, so blocking it in this thread is
    // enough.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // A write may take only part: if 4096 of 10000 bytes go, the next one starts at offset
        // 4096 with 5904 left.
        done += static_cast<size_t>(n);
    }
    const timespec none{0, 0};
    // With a zero timeout this takes a pending SIGPIPE without waiting. It must come before the
    // old mask is restored, or the signal would be delivered then.
    while (sigtimedwait(&pipe, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The descriptor is owned here and closed on success and failure alike; the close is what
    // tells the reader that the text has ended.
    close(fd);
}

namespace {

void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t u, wl_fixed_t v) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    // Null for a surface that is no screen's cover, such as the key catcher: then neither an arrow
    // is set nor an event emitted.
    st->pointerScreen = st->ScreenOf(surface);
    // The pointer's image is undefined on enter until the client sets one: the arrow, always.
    if (st->pointerScreen) st->SetArrow(serial, st->pointerScreen);
    // Stored before Emit, which reads the position from the state. Enter carries a position of its
    // own, so it is reported as a motion without waiting for the pointer to move.
    st->pointerU = wl_fixed_to_double(u);
    st->pointerV = wl_fixed_to_double(v);
    if (st->pointerScreen) st->Emit(CoverEvent::Kind::Motion, st->pointerScreen, 0);
}

void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    // Motion and buttons are dropped until the next enter; keys are still emitted, but without a
    // screen.
    static_cast<WaylandScreens::State*>(data)->pointerScreen = nullptr;
}

void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t u, wl_fixed_t v) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    // The position is in surface units as 24.8 fixed point: a raw 25728 is 100.5. Emit converts it
    // to layout and pixel positions.
    st->pointerU = wl_fixed_to_double(u);
    st->pointerV = wl_fixed_to_double(v);
    if (st->pointerScreen) st->Emit(CoverEvent::Kind::Motion, st->pointerScreen, 0);
}

void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    if (st->pointerScreen)
        st->Emit(state == WL_POINTER_BUTTON_STATE_PRESSED ? CoverEvent::Kind::ButtonDown
                                                          : CoverEvent::Kind::ButtonUp,
                 st->pointerScreen, button);
}

void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

const wl_pointer_listener kPointerListener = {
    .enter = PointerEnter,
    .leave = PointerLeave,
    .motion = PointerMotion,
    .button = PointerButton,
    .axis = PointerAxis,
    .frame = nullptr,  // version 5 and later; the seat is bound at 4
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
};

// A new keymap replaces the last (another keyboard of the seat, a layout switched).
void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    static_cast<WaylandScreens::State*>(data)->keys.SetKeymap(format, fd, size);
}

void KeyboardEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface*, wl_array*) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    st->keyboardFocus = true;
    st->keySerial = serial;
}

void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
    static_cast<WaylandScreens::State*>(data)->keyboardFocus = false;
}

void KeyboardKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    // Kept before Emit, so that a handler that calls SetClipboard for this key uses this key's
    // serial.
    st->keySerial = serial;
    const KeyMeaning meaning = st->keys.Meaning(key);
    // The event names the screen under the pointer, not the surface with the keyboard focus; it is
    // null when the pointer is over no cover.
    st->Emit(state == WL_KEYBOARD_KEY_STATE_PRESSED ? CoverEvent::Kind::KeyDown
                                                    : CoverEvent::Kind::KeyUp,
             st->pointerScreen, key, &meaning);
}

void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group) {
    static_cast<WaylandScreens::State*>(data)->keys.SetModifiers(depressed, latched, locked, group);
}

// The repeat rate is not used: a held key gives one KeyDown, and no repeats are made here.
void KeyboardRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeyboardListener = {.keymap = KeyboardKeymap, .enter = KeyboardEnter,
    .leave = KeyboardLeave, .key = KeyboardKey, .modifiers = KeyboardModifiers, .repeat_info = KeyboardRepeatInfo};

void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    // The capabilities are sent again when the seat's devices change. The null test prevents a
    // second object, which would deliver each event twice.
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !st->pointer) {
        st->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(st->pointer, &kPointerListener, st);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !st->keyboard) {
        st->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(st->keyboard, &kKeyboardListener, st);
    }
}

void SeatName(void*, wl_seat*, const char*) {}

const wl_seat_listener kSeatListener = {.capabilities = SeatCapabilities, .name = SeatName};

}  // namespace

void WaylandScreens::State::SeatAdded() { wl_seat_add_listener(seat, &kSeatListener, this); }

// The default arrow: by its shape where the compositor names shapes, else the cursor theme's
// (XCURSOR_THEME, XCURSOR_SIZE) at the output's scale.
void WaylandScreens::State::SetArrow(uint32_t serial, Screen* s) {
    if (!pointer) return;
    if (cursorShapes) {
        // Made at the first enter and kept, since it belongs to the pointer and not to a cover.
        if (!cursorShape) cursorShape = wp_cursor_shape_manager_v1_get_pointer(cursorShapes, pointer);
        wp_cursor_shape_device_v1_set_shape(cursorShape, serial, WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
        return;
    }
    const int scale = s ? std::max(1, GridOf(*s)) : 1;
    LoadCursorTheme(scale);
    // Waits here if the loading thread is not done yet. The future is shared because get() is
    // called again at each enter.
    wl_cursor_theme* theme = cursorThemes[scale].get();
    wl_cursor* arrow = nullptr;
    if (theme)
        for (const char* name : {"default", "left_ptr"})
            if ((arrow = wl_cursor_theme_get_cursor(theme, name))) break;
    // The first of the two names that the theme knows is taken.
    if (!arrow || arrow->image_count == 0) return;  // no theme at all: the compositor's choice stays
    // Only the first image is used, so an animated cursor stands still.
    wl_cursor_image* image = arrow->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    if (!cursorSurface) cursorSurface = wl_compositor_create_surface(compositor);
    // The theme was loaded at size times scale, so the buffer scale brings it back: 48 pixels at
    // scale 2 show as 24 units.
    wl_surface_set_buffer_scale(cursorSurface, scale);
    wl_surface_attach(cursorSurface, buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface, 0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
    wl_surface_commit(cursorSurface);
    // The hotspot is in buffer pixels but is wanted in surface units: 9 at scale 2 becomes 4,
    // rounded down.
    wl_pointer_set_cursor(pointer, serial, cursorSurface, static_cast<int32_t>(image->hotspot_x) / scale,
                          static_cast<int32_t>(image->hotspot_y) / scale);
}

void WaylandScreens::State::LoadCursorTheme(int scale) {
    // Each scale is loaded once. A load that gave null stays in the map too, so it is not tried
    // again at every enter.
    if (cursorShapes || cursorThemes.count(scale)) return;
    const char* sizeText = std::getenv("XCURSOR_SIZE");
    int size = sizeText ? std::atoi(sizeText) : 0;
    // Text that is no number gives 0 from atoi, so an unset, unreadable, negative or huge size
    // (say 1000) falls back to 24.
    if (size <= 0 || size > 512) size = 24;
    const char* nameText = std::getenv("XCURSOR_THEME");
    // Copied into a string because the thread may run after the environment has changed.
    const std::string name = nameText ? nameText : "";
    // Requests may be sent from any thread; the theme's buffers get no listener here.
    cursorThemes[scale] = std::async(std::launch::async, [name, size, scale, shm = shm] {
                              // A null name asks the library for its default theme. Size 24 at
                              // scale 2 is loaded as 48.
                              return wl_cursor_theme_load(name.empty() ? nullptr : name.c_str(), size * scale, shm);
                          }).share();
}

namespace {

// The text types offered; readers ask for one of them.
constexpr const char* kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"};

void ClipTarget(void*, wl_data_source*, const char*) {}

void ClipSend(void* data, wl_data_source* source, const char*, int32_t fd) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    // A source that has been replaced but is still asked gets an empty paste: its text is gone,
    // and the close still ends the reader's wait.
    WritePaste(fd, source == st->clipSource ? st->clipText : std::string());
}

// Another client took the clipboard (or this one set it again).
void ClipCancelled(void* data, wl_data_source* source) {
    auto* st = static_cast<WaylandScreens::State*>(data);
    // When this program has set the clipboard again, clipSource is already the new source and must
    // stay; only the old one is destroyed.
    if (source == st->clipSource) st->clipSource = nullptr;
    wl_data_source_destroy(source);
}

void ClipDndDropPerformed(void*, wl_data_source*) {}

void ClipDndFinished(void*, wl_data_source*) {}

void ClipAction(void*, wl_data_source*, uint32_t) {}

const wl_data_source_listener kClipListener = {.target = ClipTarget, .send = ClipSend, .cancelled = ClipCancelled,
    .dnd_drop_performed = ClipDndDropPerformed, .dnd_finished = ClipDndFinished, .action = ClipAction};

// What others offer is not read here: each offer is let go as soon as it is named.
void DataDeviceDataOffer(void*, wl_data_device*, wl_data_offer*) {}

void DataDeviceEnter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer* offer) {
    if (offer) wl_data_offer_destroy(offer);
}

void DataDeviceLeave(void*, wl_data_device*) {}

void DataDeviceMotion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}

void DataDeviceDrop(void*, wl_data_device*) {}

void DataDeviceSelection(void*, wl_data_device*, wl_data_offer* offer) {
    // The offer is null when the clipboard is empty.
    if (offer) wl_data_offer_destroy(offer);
}

const wl_data_device_listener kDataDeviceListener = {.data_offer = DataDeviceDataOffer, .enter = DataDeviceEnter,
    .leave = DataDeviceLeave, .motion = DataDeviceMotion, .drop = DataDeviceDrop, .selection = DataDeviceSelection};

}  // namespace

bool WaylandScreens::SetClipboard(const std::string& text) {
    State& st = *s_;
    // Without the keyboard focus nothing is created and the caller gets false.
    if (!st.keyboardFocus || !st.dataDevices || !st.seat) return false;
    if (!st.dataDevice) {
        st.dataDevice = wl_data_device_manager_get_data_device(st.dataDevices, st.seat);
        wl_data_device_add_listener(st.dataDevice, &kDataDeviceListener, &st);
    }
    wl_data_source* source = wl_data_device_manager_create_data_source(st.dataDevices);
    wl_data_source_add_listener(source, &kClipListener, &st);
    // The types are named before the source becomes the selection, so that other clients are told
    // of all of them.
    for (const char* type : kTextTypes) wl_data_source_offer(source, type);
    wl_data_device_set_selection(st.dataDevice, source, st.keySerial);
    // The one offered before is cancelled by the compositor and let go then.
    st.clipSource = source;
    // Nothing is sent yet: the text is kept for ClipSend, which reads it at each paste. Pasting
    // therefore works only while events are still being pumped.
    st.clipText = text;
    // Flushed now rather than at the next Read. True means that the request was sent or is
    // buffered, not that the compositor accepted the selection.
    return wl_display_flush(st.display) >= 0 || errno == EAGAIN;
}

void WaylandScreens::State::Emit(CoverEvent::Kind kind, Screen* s, uint32_t code, const KeyMeaning* key) {
    if (!onEvent) return;
    CoverEvent e;
    e.kind = kind;
    e.code = code;
    if (key) e.SetKey(key->keysym, key->ctrl, key->shift, key->alt);
    // Without a screen the event keeps the default output and position; its kind, code and key are
    // still set.
    if (s) {
        const LayoutPoint p = SurfaceToLayout(s->info, s->configured ? s->logicalWidth : 0,
                                              s->configured ? s->logicalHeight : 0, pointerU, pointerV);
        // The index also fits Outputs(), which is kept in the order of screens.
        e.output = IndexOf(s);
        // PixelAt takes an offset within the output: a layout x of 2020 on an output that starts
        // at 1920 is passed as 100.
        e.pixel = PixelAt(s->info, p.x - s->info.x, p.y - s->info.y);
        e.layoutX = p.x;
        e.layoutY = p.y;
    }
    onEvent(e);
}

}  // namespace lumivex::wayland
