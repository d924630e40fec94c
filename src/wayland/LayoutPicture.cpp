#include "wayland/LayoutPicture.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace lumivex::wayland {

namespace {

// The rectangle `from` of `picture` at width x height pixels. Where the sizes differ each pixel
// takes the one under its centre: the colours shown are colours that were on the screen, never
// blends of them (a user reads pixels off this picture).
QImage Resampled(const QImage& picture, const QRect& from, int width, int height) {
    if (from.width() == width && from.height() == height) return picture.copy(from);
    QImage out(width, height, QImage::Format_RGB32);
    const double sx = double(from.width()) / width, sy = double(from.height()) / height;
    std::vector<int> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<size_t>(x)] = from.x() + std::min(static_cast<int>((x + 0.5) * sx), from.width() - 1);
    for (int y = 0; y < height; ++y) {
        const int sourceY = from.y() + std::min(static_cast<int>((y + 0.5) * sy), from.height() - 1);
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(sourceY));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) row[x] = in[columns[static_cast<size_t>(x)]];
    }
    return out;
}

}  // namespace

std::vector<QImage> SplitLayoutPicture(QImage& picture, const std::vector<Output>& outputs, std::string& error) {
    if (outputs.empty()) {
        error = "no outputs";
        return {};
    }
    Rect layout;
    for (const Output& o : outputs) layout = Union(layout, {o.x, o.y, o.x + o.width, o.y + o.height});
    const int left = layout.Left, top = layout.Top;
    const int layoutWidth = layout.Width(), layoutHeight = layout.Height();
    if (picture.isNull() || layoutWidth <= 0 || layoutHeight <= 0) {
        error = "empty picture";
        return {};
    }
    const double k = double(picture.width()) / layoutWidth;
    // The height must follow the same factor (a pixel of rounding either way).
    if (std::abs(picture.height() - layoutHeight * k) > std::max(1.0, k)) {
        error = "picture " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) +
                " does not match the layout " + std::to_string(layoutWidth) + "x" + std::to_string(layoutHeight);
        return {};
    }
    // 32-bit pixels with or without alpha are the same bytes: taken as they are, not copied.
    switch (picture.format()) {
    case QImage::Format_RGB32: break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: picture.reinterpretAsFormat(QImage::Format_RGB32); break;
    default: picture.convertTo(QImage::Format_RGB32); break;
    }
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    std::vector<QImage> parts;
    for (const Output& o : outputs) {
        auto at = [k](int v) { return static_cast<int>(std::lround(v * k)); };
        const int x0 = at(o.x - left), y0 = at(o.y - top);
        const int x1 = std::min(at(o.x + o.width - left), picture.width());
        const int y1 = std::min(at(o.y + o.height - top), picture.height());
        if (x1 <= x0 || y1 <= y0 || o.pixelWidth <= 0 || o.pixelHeight <= 0) {
            error = "the picture does not hold the output " + o.name;
            return {};
        }
        const QRect from(x0, y0, x1 - x0, y1 - y0);
        if (from.width() == o.pixelWidth && from.height() == o.pixelHeight)
            parts.emplace_back(bits + y0 * stride + static_cast<qsizetype>(x0) * 4, from.width(), from.height(), stride,
                               QImage::Format_RGB32);
        else
            parts.push_back(Resampled(picture, from, o.pixelWidth, o.pixelHeight));
    }
    return parts;
}

}  // namespace lumivex::wayland
