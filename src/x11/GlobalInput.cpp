#include "GlobalInput.h"

#include "XSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

#include "core/Application.h"

namespace lumivex::x11 {

namespace {

void Intercept(XPointer closure, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<GlobalInput*>(closure);
    if (data->category == XRecordFromServer && data->data != nullptr && data->data_len * 4 >= sizeof(xEvent)) {
        const auto* ev = reinterpret_cast<const xEvent*>(data->data);
        GlobalInput::RawEvent e;
        e.type = static_cast<uint8_t>(ev->u.u.type & 0x7F);
        e.detail = ev->u.u.detail;
        e.state = ev->u.keyButtonPointer.state;
        e.rootX = ev->u.keyButtonPointer.rootX;
        e.rootY = ev->u.keyButtonPointer.rootY;
        e.time = static_cast<uint32_t>(ev->u.keyButtonPointer.time);
        self->Collect(e);
    }
    XRecordFreeData(data);
}

// Flags of KBDLLHOOKSTRUCT.
constexpr uint32_t LLKHF_ALTDOWN_ = 0x20;
constexpr uint32_t LLKHF_UP_ = 0x80;
constexpr int WHEEL_DELTA_ = 120;

}  // namespace

uint32_t VirtualKeyFromKeysym(unsigned long ks) {
    if (ks >= XK_a && ks <= XK_z) return static_cast<uint32_t>(ks - XK_a + 'A');
    if (ks >= XK_A && ks <= XK_Z) return static_cast<uint32_t>(ks);
    if (ks >= XK_0 && ks <= XK_9) return static_cast<uint32_t>(ks);
    if (ks >= XK_F1 && ks <= XK_F24) return static_cast<uint32_t>(0x70 + (ks - XK_F1));
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return static_cast<uint32_t>(0x60 + (ks - XK_KP_0));
    switch (ks) {
    case XK_Escape: return VK_ESCAPE_;
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_space: return 0x20;
    case XK_Prior: return 0x21;
    case XK_Next: return 0x22;
    case XK_End: return 0x23;
    case XK_Home: return 0x24;
    case XK_Left: return 0x25;
    case XK_Up: return 0x26;
    case XK_Right: return 0x27;
    case XK_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert: return 0x2D;
    case XK_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_Shift_L: return 0xA0;
    case XK_Shift_R: return 0xA1;
    case XK_Control_L: return 0xA2;
    case XK_Control_R: return 0xA3;
    case XK_Alt_L: case XK_Meta_L: return 0xA4;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: return 0xA5;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    default: return 0;
    }
}

GlobalInput::GlobalInput(Desktop& desktop, Display* control) : desktop_(desktop), control_(control) {}

GlobalInput::~GlobalInput() {
    keyProc_ = nullptr;
    mouseProc_ = nullptr;
    Stop();
}

Handle GlobalInput::SetHook(HookKind kind, HookProc proc) {
    if (proc == nullptr || control_ == nullptr) return nullptr;
    if (context_ == 0 && !Start()) return nullptr;
    if (kind == HookKind::Keyboard) {
        keyProc_ = proc;
        return &keyTag_;
    }
    mouseProc_ = proc;
    return &mouseTag_;
}

void GlobalInput::Unhook(Handle hook) {
    if (hook == &keyTag_) keyProc_ = nullptr;
    else if (hook == &mouseTag_) mouseProc_ = nullptr;
    else return;
    if (keyProc_ == nullptr && mouseProc_ == nullptr) Stop();
}

bool GlobalInput::Start() {
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(control_, &major, &minor)) return false;
    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr) return false;
    range->device_events.first = KeyPress;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    XRecordContext ctx = 0;
    bool refused;
    {
        XErrorTrap trap(control_);
        ctx = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        refused = trap.Failed();
    }
    XFree(range);
    if (ctx == 0) return false;
    if (refused) {
        XRecordFreeContext(control_, ctx);
        XFlush(control_);
        return false;
    }
    // The recording connection is blocked while the context is enabled: it carries nothing else.
    Display* data = XOpenDisplay(DisplayString(control_));
    if (data == nullptr) {
        XRecordFreeContext(control_, ctx);
        XFlush(control_);
        return false;
    }
    if (!XRecordEnableContextAsync(data, ctx, Intercept, reinterpret_cast<XPointer>(this))) {
        XCloseDisplay(data);
        XRecordFreeContext(control_, ctx);
        XFlush(control_);
        return false;
    }
    XFlush(data);
    context_ = ctx;
    data_ = data;
    pending_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(data_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void GlobalInput::Stop() {
    if (context_ == 0) return;
    // This may run inside OnReadable (Esc ends tracking from the hook): the notifier goes later.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    XCloseDisplay(data_);
    data_ = nullptr;
    XRecordFreeContext(control_, context_);
    XFlush(control_);
    context_ = 0;
    pending_.clear();
}

void GlobalInput::OnReadable() {
    if (data_ == nullptr) return;
    XRecordProcessReplies(data_);
    // Handlers may end the recording; work on this batch alone.
    std::vector<RawEvent> batch;
    batch.swap(pending_);
    for (const RawEvent& e : batch) Dispatch(e);
    FlushQt();
}

void GlobalInput::Dispatch(const RawEvent& e) {
    if (e.type == KeyPress || e.type == KeyRelease) {
        HookProc proc = keyProc_;
        if (proc == nullptr) return;
        const KeySym ks = XkbKeycodeToKeysym(control_, e.detail, 0, 0);
        const bool alt = (e.state & Mod1Mask) != 0;
        KeyHookEvent k{};
        k.vkCode = VirtualKeyFromKeysym(ks);
        k.scanCode = e.detail >= 8 ? static_cast<uint32_t>(e.detail - 8) : 0;
        k.flags = (alt ? LLKHF_ALTDOWN_ : 0) | (e.type == KeyRelease ? LLKHF_UP_ : 0);
        k.time = e.time;
        uintptr_t msg = 0;
        if (e.type == KeyPress) msg = alt ? WM_SYSKEYDOWN_ : WM_KEYDOWN_;
        else msg = alt ? WM_SYSKEYUP_ : WM_KEYUP_;
        Guarded(desktop_, [&] { proc(HC_ACTION_, msg, reinterpret_cast<intptr_t>(&k)); });
        return;
    }
    HookProc proc = mouseProc_;
    if (proc == nullptr) return;
    MouseHookEvent m{};
    m.pt = {e.rootX, e.rootY};
    m.time = e.time;
    uintptr_t msg = 0;
    switch (e.type) {
    case MotionNotify: msg = WM_MOUSEMOVE_; break;
    case ButtonPress:
    case ButtonRelease: {
        const bool down = e.type == ButtonPress;
        switch (e.detail) {
        case Button1: msg = down ? WM_LBUTTONDOWN_ : WM_LBUTTONUP_; break;
        case Button2: msg = down ? WM_MBUTTONDOWN_ : WM_MBUTTONUP_; break;
        case Button3: msg = down ? WM_RBUTTONDOWN_ : WM_RBUTTONUP_; break;
        case Button4:
        case Button5:
            // A wheel step is one press and one release on X; Windows reports the step once.
            if (!down) return;
            msg = WM_MOUSEWHEEL_;
            m.mouseData = static_cast<uint32_t>(static_cast<uint16_t>(e.detail == Button4 ? WHEEL_DELTA_ : -WHEEL_DELTA_)) << 16;
            break;
        default: return;
        }
        break;
    }
    default: return;
    }
    Guarded(desktop_, [&] { proc(HC_ACTION_, msg, reinterpret_cast<intptr_t>(&m)); });
}

}  // namespace lumivex::x11
