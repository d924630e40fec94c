// TDesktopForm's window on X: the frozen picture of the virtual screen, shown 1:1 and never
// erased, and its mouse events for the rubber band.
#pragma once

#include <QWidget>

#include <memory>

#include "core/Desktop.h"
#include "core/Picture.h"

typedef struct _XDisplay Display;
struct _XImage;
struct _XGC;

namespace lumivex::x11 {

// An X image, its pixels freed with it unless they live in a shared-memory segment; a GC.
struct ImageDestroyer {
    bool pixelsInSegment = false;
    void operator()(_XImage* image) const;
};
struct GcFreer {
    Display* display = nullptr;
    void operator()(_XGC* gc) const;
};

// The snapshot's pixels: an X image in shared memory (a plain buffer when MIT-SHM is missing),
// 32 bits per pixel. The core draws the band into the same bytes. The image, its segment and the
// GC it is put with are owned: each goes once, with the picture.
class ScreenPicture {
public:
    ScreenPicture(Display* display, int width, int height);
    ~ScreenPicture();
    ScreenPicture(const ScreenPicture&) = delete;
    ScreenPicture& operator=(const ScreenPicture&) = delete;

    bool Valid() const { return image_ != nullptr; }
    int Width() const;
    int Height() const;
    // Copies the root window's pixels from (x, y) into the whole picture; false on any failure.
    bool Capture(int x, int y);
    // Puts a rectangle of the picture 1:1 onto a window of the same connection's server.
    void Put(unsigned long window, int x, int y, int width, int height);
    void Flush();

    const PixelBuffer& Pixels() const { return pixels_; }

private:
    // A shared-memory segment attached to the server and to this process; detached from both.
    struct Segment;
    struct SegmentDetacher {
        void operator()(Segment* segment) const;
    };
    using Image = std::unique_ptr<_XImage, ImageDestroyer>;

    bool CreateShared(int width, int height);
    bool CreatePlain(int width, int height);

    Display* display_;
    // The segment outlives the image that points into it.
    std::unique_ptr<Segment, SegmentDetacher> segment_;
    Image image_;
    std::unique_ptr<_XGC, GcFreer> gc_;
    unsigned long gcWindow_ = 0;
    PixelBuffer pixels_;
};

class SnapshotWindow : public QWidget {
public:
    SnapshotWindow(Desktop& desktop, Display* display, int width, int height);

    ScreenPicture& Picture() { return picture_; }

    // The picture goes to the window straight from shared memory: no backing store of the
    // screen's size beside it.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    Desktop& desktop_;
    ScreenPicture picture_;
};

}  // namespace lumivex::x11
