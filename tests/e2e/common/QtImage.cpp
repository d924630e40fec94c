// Qt before the harness (Xlib's macros would break it).
#include <QImage>

#include "QtImage.h"

namespace lumivex::e2e {

// Converting to RGB32 first makes each pixel one QRgb, 0xffRRGGBB, so a row can be read as an
// array whatever format the picture had; the mask keeps the low 24 bits.
Image ImageOf(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    Image img;
    img.width = rgb.width();
    img.height = rgb.height();
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < img.width; ++x) img.At(x, y) = Rgb::From(row[x] & 0xFFFFFF);
    }
    return img;
}

}  // namespace lumivex::e2e
