/*
 * Copies the root window into a 32-bit X image and shows it in a frameless window that passes its
 * mouse input to the core. ScreenPicture tries a shared-memory image first and a plain buffer
 * second; shared_ then decides how pixels are captured, put and freed. Capture fills the picture,
 * paintEvent puts its dirty parts onto the window, and pixels_ points into the same bytes, so what
 * is drawn through it shows at the next paint. Mouse events go to the global DesktopForm, if there
 * is one.
 */
#include "DesktopUnit.h"

#include <QMouseEvent>
#include <QPaintEvent>

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "XSupport.h"
#include "core/Application.h"
#include "core/DesktopUnit.h"
#include "core/Texts.h"

namespace lumivex::x11 {

namespace {
XImage* Img(void* p) { return static_cast<XImage*>(p); }
}  // namespace

// When the arguments are unusable or both attempts fail, image_ stays null: the sizes read 0,
// Capture returns false and Put does nothing.
ScreenPicture::ScreenPicture(Display* display, int width, int height) : display_(display) {
    if (display_ == nullptr || width <= 0 || height <= 0) return;
    if (!CreateShared(width, height)) CreatePlain(width, height);
    Wrap();
}

ScreenPicture::~ScreenPicture() {
    if (gc_ != nullptr) XFreeGC(display_, static_cast<GC>(gc_));
    XImage* img = Img(image_);
    if (img == nullptr) return;
    if (shared_) {
        auto* info = static_cast<XShmSegmentInfo*>(shmInfo_);
        XShmDetach(display_, info);
        XSync(display_, False);
        shmdt(info->shmaddr);
        // These bytes came from shmat, not from malloc, so XDestroyImage below must find no data
        // to free.
        img->data = nullptr;
        delete info;
    }
    XDestroyImage(img);  // frees a plain buffer with it
}

bool ScreenPicture::CreateShared(int width, int height) {
    if (!XShmQueryExtension(display_)) return false;
    const int screen = DefaultScreen(display_);
    auto* info = new XShmSegmentInfo{};
    XImage* img = XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                                  ZPixmap, nullptr, info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Both creators accept 32 bits per pixel and nothing else; a 16-bit screen fails here and
    // again in CreatePlain, which leaves the picture without an image.
    if (img == nullptr || img->bits_per_pixel != 32) {
        if (img != nullptr) XDestroyImage(img);
        delete info;
        return false;
    }
    // Multiplied as size_t because an int can be too small: 32768 x 16384 pixels at 4 bytes make
    // 2147483648 bytes, one more than a 32-bit int takes.
    const size_t bytes = static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(height);
    info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info->shmid < 0) {
        XDestroyImage(img);
        delete info;
        return false;
    }
    info->shmaddr = static_cast<char*>(shmat(info->shmid, nullptr, 0));
    // shmat reports failure as -1, not null. The segment exists by then and would outlive the
    // process, so it is removed by hand.
    if (info->shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info->shmid, IPC_RMID, nullptr);
        XDestroyImage(img);
        delete info;
        return false;
    }
    img->data = info->shmaddr;
    info->readOnly = False;
    bool attached;
    {
        // A refusal, for example by a server on another machine, comes back as an X error and not
        // in XShmAttach's return value. The trap catches it, and the plain buffer takes over.
        XErrorTrap trap(display_);
        attached = XShmAttach(display_, info) && !trap.Failed();
    }
    // Marked for removal now: the segment goes with the last detach, also after a crash.
    shmctl(info->shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(info->shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        delete info;
        return false;
    }
    image_ = img;
    shmInfo_ = info;
    shared_ = true;
    return true;
}

bool ScreenPicture::CreatePlain(int width, int height) {
    const int screen = DefaultScreen(display_);
    const size_t stride = static_cast<size_t>(width) * 4;
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(height), stride));
    if (data == nullptr) return false;
    XImage* img = XCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                               ZPixmap, 0, data, static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                               static_cast<int>(stride));
    if (img == nullptr || img->bits_per_pixel != 32) {
        // Once XCreateImage succeeds, the image owns data and frees it; until then it is freed
        // here.
        if (img != nullptr) XDestroyImage(img);
        else std::free(data);
        return false;
    }
    image_ = img;
    return true;
}

void ScreenPicture::Wrap() {
    XImage* img = Img(image_);
    if (img == nullptr) return;
    pixels_ = {reinterpret_cast<uint8_t*>(img->data), img->width, img->height, img->bytes_per_line};
}

int ScreenPicture::Width() const { return image_ ? Img(image_)->width : 0; }
int ScreenPicture::Height() const { return image_ ? Img(image_)->height : 0; }

// The rectangle has the picture's full size and must lie within the root window; otherwise the
// server answers with an error, which the trap turns into false.
bool ScreenPicture::Capture(int x, int y) {
    XImage* img = Img(image_);
    if (img == nullptr) return false;
    const Window root = DefaultRootWindow(display_);
    XErrorTrap trap(display_);
    bool ok;
    if (shared_) {
        ok = XShmGetImage(display_, root, img, x, y, AllPlanes) != 0;
    } else {
        ok = XGetSubImage(display_, root, x, y, static_cast<unsigned>(img->width), static_cast<unsigned>(img->height),
                          AllPlanes, ZPixmap, img, 0, 0) != nullptr;
    }
    return !trap.Failed() && ok;
}

void ScreenPicture::Put(unsigned long window, int x, int y, int width, int height) {
    XImage* img = Img(image_);
    if (img == nullptr || width <= 0 || height <= 0) return;
    // The GC is kept from one paint to the next and made anew only when the window id changes, as
    // it does when Qt recreates the native window.
    if (gc_ == nullptr || gcWindow_ != window) {
        if (gc_ != nullptr) XFreeGC(display_, static_cast<GC>(gc_));
        gc_ = XCreateGC(display_, static_cast<Window>(window), 0, nullptr);
        gcWindow_ = window;
    }
    const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    if (shared_) XShmPutImage(display_, static_cast<Window>(window), static_cast<GC>(gc_), img, x, y, x, y, w, h, False);
    else XPutImage(display_, static_cast<Window>(window), static_cast<GC>(gc_), img, x, y, x, y, w, h);
}

void ScreenPicture::Flush() { XFlush(display_); }

// --- Window ------------------------------------------------------------------------------------

SnapshotWindow::SnapshotWindow(Desktop& desktop, Display* display, int width, int height)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      desktop_(desktop),
      picture_(display, width, height) {
    setObjectName(QStringLiteral("DesktopForm"));
    setWindowTitle(Ui(text::DesktopCaption));
    setAccessibleName(Ui(text::DesktopCaption));
    // The picture covers every pixel: no erase, no background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_PaintOnScreen);
    setCursor(Qt::ArrowCursor);
    SetWindowClass(this, "TDesktopForm");
}

void SnapshotWindow::paintEvent(QPaintEvent* e) {
    // Only the dirty rectangles, 1:1; nothing is erased first.
    const QRect all(0, 0, picture_.Width(), picture_.Height());
    for (const QRect& dirty : e->region()) {
        // Clipped to the picture: with 1920 pixels across, a dirty rectangle at x 1900 of width
        // 100 is put with width 20. Without an image nothing is left to put.
        const QRect r = dirty & all;
        if (!r.isEmpty()) picture_.Put(winId(), r.x(), r.y(), r.width(), r.height());
    }
    picture_.Flush();
}

namespace {
// Qt's buttons() is the state after the event: a left press arrives with Left set, a left release
// with Left clear.
ShiftState ShiftOf(Qt::MouseButtons b) {
    ShiftState s;
    s.Left = b.testFlag(Qt::LeftButton);
    s.Right = b.testFlag(Qt::RightButton);
    s.Middle = b.testFlag(Qt::MiddleButton);
    return s;
}

// Returns false for other buttons, such as the side ones, and leaves out unset: callers may read
// it only after true.
bool ButtonOf(Qt::MouseButton b, MouseButton& out) {
    switch (b) {
    case Qt::LeftButton: out = MouseButton::Left; return true;
    case Qt::RightButton: out = MouseButton::Right; return true;
    case Qt::MiddleButton: out = MouseButton::Middle; return true;
    default: return false;
    }
}
}  // namespace

void SnapshotWindow::mousePressEvent(QMouseEvent* e) {
    MouseButton b;
    const QPoint p = e->position().toPoint();
    if (ButtonOf(e->button(), b))
        Guarded(desktop_, [&] {
            if (DesktopForm != nullptr) DesktopForm->PNTBmainMouseDown(b, ShiftOf(e->buttons()), p.x(), p.y());
        });
    e->accept();
}

// The position is relative to the window, whose corner is the picture's corner, so these are
// picture coordinates as well.
void SnapshotWindow::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    Guarded(desktop_, [&] {
        if (DesktopForm != nullptr) DesktopForm->PNTBmainMouseMove(ShiftOf(e->buttons()), p.x(), p.y());
    });
    e->accept();
}

void SnapshotWindow::mouseReleaseEvent(QMouseEvent* e) {
    MouseButton b;
    const QPoint p = e->position().toPoint();
    if (ButtonOf(e->button(), b))
        Guarded(desktop_, [&] {
            if (DesktopForm != nullptr) DesktopForm->PNTBmainMouseUp(b, ShiftOf(e->buttons()), p.x(), p.y());
        });
    e->accept();
}

}  // namespace lumivex::x11
