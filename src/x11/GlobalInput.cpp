/*
 * Listens to the device events of the whole X server through RECORD and delivers them to the core
 * as key and mouse events. The first SetHook starts one recording for both kinds, and Unhook stops
 * it when neither flag is left. While it runs, a socket notifier calls OnReadable, Intercept
 * gathers raw events in pending_, and Dispatch translates them one by one. control_ carries the
 * requests that create, disable and free the context; data_ carries the recorded events.
 */
#include "x11/GlobalInput.h"

#include "x11/XSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include "core/Events.h"

namespace lumivex::x11 {

namespace {

void Intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<GlobalInput*>(closure);
    // data_len counts 4-byte units, so a 32-byte event needs at least 8. Other categories, such as
    // the start-of-data notice, carry no device event and are just freed.
    if (data->category == XRecordFromServer && data->data != nullptr && data->data_len * 4 >= sizeof(xEvent)) {
        const auto* ev = reinterpret_cast<const xEvent*>(data->data);
        GlobalInput::RawEvent e;
        e.type = static_cast<uint8_t>(ev->u.u.type & 0x7F);
        e.detail = ev->u.u.detail;
        e.state = ev->u.keyButtonPointer.state;
        e.rootX = ev->u.keyButtonPointer.rootX;
        e.rootY = ev->u.keyButtonPointer.rootY;
        self->Collect(e);
    }
    XRecordFreeData(data);
}

// The key of the keysym in the layout's first group and level (the key's unshifted meaning).
Key KeyOf(KeySym sym) {
    // Dispatch looks the key up in group 0, level 0, so the C key comes as XK_c with Shift or Caps
    // Lock too.
    switch (sym) {
    case XK_Escape: return Key::Escape;
    case XK_c: return Key::C;
    case XK_Insert: return Key::Insert;
    case XK_Left: return Key::Left;
    case XK_Right: return Key::Right;
    case XK_Up: return Key::Up;
    case XK_Down: return Key::Down;
    default: return Key::Other;
    }
}

// The handles of the two hooks.
constexpr HookHandle kKeyboardHook{1};
constexpr HookHandle kMouseHook{2};

}  // namespace

GlobalInput::GlobalInput(Desktop& desktop, Display* control) : desktop_(desktop), control_(control) {}

GlobalInput::~GlobalInput() {
    keyboard_ = mouse_ = false;
    Stop();
}

// Setting a kind twice gives the same handle, and one Unhook clears it: there is no count.
HookHandle GlobalInput::SetHook(HookKind kind) {
    if (control_ == nullptr) return nullptr;
    if (context_ == 0 && !Start()) return nullptr;
    if (kind == HookKind::Keyboard) {
        keyboard_ = true;
        return kKeyboardHook;
    }
    mouse_ = true;
    return kMouseHook;
}

void GlobalInput::Unhook(HookHandle hook) {
    if (hook == kKeyboardHook) keyboard_ = false;
    else if (hook == kMouseHook) mouse_ = false;
    else return;
    if (!keyboard_ && !mouse_) Stop();
}

bool GlobalInput::Start() {
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control_, &major, &minor)) return false;
    const XPtr<XRecordRange> range(XRecordAllocRange());
    if (!range) return false;
    // The range spans key press and release, button press and release, and motion: core event
    // types 2 to 6.
    range->device_events.first = KeyPress;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    XRecordRange* ranges[] = {range.get()};
    XRecordContext ctx = 0;
    bool refused;
    {
        // XRecordCreateContext returns an id even when the server refuses, since the refusal comes
        // later as an X error.
        XErrorTrap trap(control_);
        ctx = XRecordCreateContext(control_, 0, &clients, 1, ranges, 1);
        refused = trap.Failed();
    }
    if (ctx == 0) return false;
    auto giveUp = [&] {
        XRecordFreeContext(control_, ctx);
        XFlush(control_);
        return false;
    };
    if (refused) return giveUp();
    // The recording connection is blocked while the context is enabled: it carries nothing else.
    DisplayConnection data(XOpenDisplay(DisplayString(control_)));
    if (!data) return giveUp();
    if (!XRecordEnableContextAsync(data.get(), ctx, Intercept, reinterpret_cast<XPointer>(this))) return giveUp();
    XFlush(data.get());
    // The members are set only once everything has worked, so a non-zero context_ means that data_
    // and notifier_ exist; Stop relies on it.
    context_ = ctx;
    data_ = std::move(data);
    pending_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(data_.get()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void GlobalInput::Stop() {
    if (context_ == 0) return;
    // This may run inside OnReadable (Esc ends tracking through the keyboard): the notifier goes later.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    XRecordDisableContext(control_, context_);
    // Waits until the server has ended the recording before the recording connection is closed.
    XSync(control_, False);
    data_.reset();
    XRecordFreeContext(control_, context_);
    XFlush(control_);
    context_ = 0;
    pending_.clear();
}

void GlobalInput::OnReadable() {
    if (!data_) return;
    // This only gathers events, through Intercept. They are delivered after it returns because a
    // handler that unhooks may close data_, which must not happen while Xlib is still reading from
    // it.
    XRecordProcessReplies(data_.get());
    // Handlers may end the recording; work on this batch alone.
    std::vector<RawEvent> batch;
    batch.swap(pending_);
    for (const RawEvent& e : batch) Dispatch(e);
}

// The flags are checked for each event, so once a handler unhooks a kind, the rest of the batch is
// dropped for that kind.
void GlobalInput::Dispatch(const RawEvent& e) {
    if (e.type == KeyPress || e.type == KeyRelease) {
        if (!keyboard_) return;
        KeyEvent k;
        k.key = KeyOf(XkbKeycodeToKeysym(control_, e.detail, 0, 0));
        k.pressed = e.type == KeyPress;
        k.systemKey = (e.state & Mod1Mask) != 0;  // with Alt, as Windows reports a system key
        // state is taken just before the event: pressing Ctrl itself reports ctrl false, releasing
        // it reports true.
        k.ctrl = (e.state & ControlMask) != 0;
        k.shift = (e.state & ShiftMask) != 0;
        Deliver(desktop_, k);
        return;
    }
    if (!mouse_) return;
    MouseEvent m;
    m.point = {e.rootX, e.rootY};
    if (e.type == ButtonPress || e.type == ButtonRelease) {
        const bool down = e.type == ButtonPress;
        switch (e.detail) {
        case Button1: m.button = MouseButton::Left; break;
        case Button2: m.button = MouseButton::Middle; break;
        case Button3: m.button = MouseButton::Right; break;
        case Button4:
        case Button5:
            // A wheel step is one press and one release on X: one step, at the press.
            if (!down) return;
            m.action = MouseAction::Wheel;
            Deliver(desktop_, m);
            return;
        // Buttons from 6 up, such as sideways scrolling, are not delivered.
        default: return;
        }
        m.action = down ? MouseAction::Press : MouseAction::Release;
    } else if (e.type != MotionNotify) {
        return;
    }
    Deliver(desktop_, m);
}

}  // namespace lumivex::x11
