/*
 * Captures the root window into an X image and shows it in a frameless window, with the segment,
 * the image and the GC each owned by a smart pointer. Shared memory is tried first, a zeroed plain
 * buffer second; a set segment_ marks the shared case for Capture and Put. paintEvent puts the
 * dirty parts onto the window with X requests, without Qt's painter. The mouse handlers deliver
 * each event to the core together with the buttons held.
 */
#include "x11/SnapshotWindow.h"

#include <QMouseEvent>
#include <QPaintEvent>

#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "core/Texts.h"
#include "x11/XSupport.h"  // Qt's headers before X11's, whose macros clash with Qt's names

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace lumivex::x11 {

// The image keeps a pointer to info, so a Segment must stay at one heap address; only its
// ownership moves. The display is kept for the detach.
struct ScreenPicture::Segment {
    Display* display;
    XShmSegmentInfo info;
};

// Meant for a segment attached on both sides. XSync waits until the server has processed the
// detach before the memory is unmapped here.
void ScreenPicture::SegmentDetacher::operator()(Segment* segment) const {
    XShmDetach(segment->display, &segment->info);
    XSync(segment->display, False);
    shmdt(segment->info.shmaddr);
    delete segment;
}

// Pixels in a segment came from shmat, so data is cleared first; otherwise XDestroyImage would be
// handed memory it can't free.
void ImageDestroyer::operator()(XImage* image) const {
    if (pixelsInSegment) image->data = nullptr;
    XDestroyImage(image);  // frees a plain buffer with it
}

void GcFreer::operator()(GC gc) const { XFreeGC(display, gc); }

ScreenPicture::ScreenPicture(Display* display, int width, int height) : display_(display) {
    if (display_ == nullptr || width <= 0 || height <= 0) return;
    if (!CreateShared(width, height)) CreatePlain(width, height);
    if (image_) pixels_ = {reinterpret_cast<uint8_t*>(image_->data), image_->width, image_->height, image_->bytes_per_line};
}

// The members go in reverse order of declaration: the GC, then the image, then the segment its
// pixels lie in.
ScreenPicture::~ScreenPicture() = default;

bool ScreenPicture::CreateShared(int width, int height) {
    if (!XShmQueryExtension(display_)) return false;
    const int screen = DefaultScreen(display_);
    // This pointer has the default deleter, so an early return frees the struct without detaching
    // what was never attached. It is declared before img, which is therefore destroyed first.
    auto segment = std::make_unique<Segment>(Segment{display_, {}});
    Image img(XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                              ZPixmap, nullptr, &segment->info, static_cast<unsigned>(width), static_cast<unsigned>(height)),
              ImageDestroyer{true});
    if (!img || img->bits_per_pixel != 32) return false;
    const size_t bytes = static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(height);
    XShmSegmentInfo& info = segment->info;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        return false;
    }
    img->data = info.shmaddr;
    info.readOnly = False;
    bool attached;
    {
        XErrorTrap trap(display_);
        attached = XShmAttach(display_, &info) && !trap.Failed();
    }
    // Marked for removal now: the segment goes with the last detach, also after a crash.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        // Unmapped by hand, as the default deleter knows nothing of the mapping.
        shmdt(info.shmaddr);
        return false;
    }
    // From here on the segment is attached on both sides, so it passes to the pointer whose
    // deleter detaches it. The image then moves along with its own deleter, which still knows
    // where the pixels live.
    segment_.reset(segment.release());
    image_ = std::move(img);
    return true;
}

bool ScreenPicture::CreatePlain(int width, int height) {
    const int screen = DefaultScreen(display_);
    const size_t stride = static_cast<size_t>(width) * 4;
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(height), stride));
    if (data == nullptr) return false;
    Image img(XCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                           ZPixmap, 0, data, static_cast<unsigned>(width), static_cast<unsigned>(height), 32,
                           static_cast<int>(stride)));
    if (!img) {
        // An empty Image never runs its deleter, so the buffer is freed here. At the next check
        // the image already owns the buffer and frees it on return.
        std::free(data);
        return false;
    }
    if (img->bits_per_pixel != 32) return false;
    image_ = std::move(img);
    return true;
}

int ScreenPicture::Width() const { return image_ ? image_->width : 0; }
int ScreenPicture::Height() const { return image_ ? image_->height : 0; }

bool ScreenPicture::Capture(int x, int y) {
    XImage* img = image_.get();
    if (img == nullptr) return false;
    const Window root = DefaultRootWindow(display_);
    // Set before either request: a failed call and an X error both make the result false, and the
    // picture's content is then not to be relied on.
    XErrorTrap trap(display_);
    bool ok;
    if (segment_) {
        ok = XShmGetImage(display_, root, img, x, y, AllPlanes) != 0;
    } else {
        ok = XGetSubImage(display_, root, x, y, static_cast<unsigned>(img->width), static_cast<unsigned>(img->height),
                          AllPlanes, ZPixmap, img, 0, 0) != nullptr;
    }
    return !trap.Failed() && ok;
}

void ScreenPicture::Put(unsigned long window, int x, int y, int width, int height) {
    XImage* img = image_.get();
    if (img == nullptr || width <= 0 || height <= 0) return;
    if (!gc_ || gcWindow_ != window) {
        // The old GC is freed before the new one is made; the new deleter carries the display that
        // XFreeGC needs.
        gc_.reset();
        gc_ = {XCreateGC(display_, static_cast<Window>(window), 0, nullptr), GcFreer{display_}};
        gcWindow_ = window;
    }
    const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    if (segment_) XShmPutImage(display_, static_cast<Window>(window), gc_.get(), img, x, y, x, y, w, h, False);
    else XPutImage(display_, static_cast<Window>(window), gc_.get(), img, x, y, x, y, w, h);
}

void ScreenPicture::Flush() { XFlush(display_); }

// --- Window ------------------------------------------------------------------------------------

SnapshotWindow::SnapshotWindow(Desktop& desktop, Display* display, int width, int height)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint),
      desktop_(desktop),
      picture_(display, width, height) {
    setObjectName(QStringLiteral("DesktopForm"));
    setWindowTitle(qt::Ui(text::DesktopCaption));
    // What a screen reader says when it takes the keyboard: what it is, and how it ends.
    setAccessibleName(qt::Ui(text::SnapshotName));
    setAccessibleDescription(qt::Ui(text::EscHint));
    // The picture covers every pixel: no erase, no background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Keeps Qt's backing store out of this window; with paintEngine() returning null, the X
    // requests in paintEvent do the drawing.
    setAttribute(Qt::WA_PaintOnScreen);
    setCursor(Qt::ArrowCursor);
    qt::SetWindowClass(this, "TDesktopForm");
}

void SnapshotWindow::paintEvent(QPaintEvent* e) {
    // Only the dirty rectangles, 1:1; nothing is erased first.
    const QRect all(0, 0, picture_.Width(), picture_.Height());
    for (const QRect& dirty : e->region()) {
        const QRect r = dirty & all;
        if (!r.isEmpty()) picture_.Put(winId(), r.x(), r.y(), r.width(), r.height());
    }
    // The put requests wait in Xlib's output buffer; one flush after the loop sends what is left
    // of them.
    picture_.Flush();
}

// Presses and releases of the three buttons, and every move, go to the core with the buttons held.
void SnapshotWindow::mousePressEvent(QMouseEvent* e) {
    const MouseEvent m = qt::MouseOf(*e, MouseAction::Press);
    if (m.button != MouseButton::NoButton) Deliver(desktop_, SnapshotMouseEvent{m, qt::HeldOf(e->buttons())});
    e->accept();
}

// Moves are delivered whether or not a button is held, unlike presses and releases, which need a
// known button.
void SnapshotWindow::mouseMoveEvent(QMouseEvent* e) {
    Deliver(desktop_, SnapshotMouseEvent{qt::MouseOf(*e, MouseAction::Move), qt::HeldOf(e->buttons())});
    e->accept();
}

// By now e->buttons() no longer contains the button just released; that one is found in m.button.
void SnapshotWindow::mouseReleaseEvent(QMouseEvent* e) {
    const MouseEvent m = qt::MouseOf(*e, MouseAction::Release);
    if (m.button != MouseButton::NoButton) Deliver(desktop_, SnapshotMouseEvent{m, qt::HeldOf(e->buttons())});
    e->accept();
}

}  // namespace lumivex::x11
