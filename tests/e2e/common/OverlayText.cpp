// Qt first: Xlib's macros (Bool, Status), which the pixels' header brings, break Qt's headers.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "qt/QtSupport.h"

#include "OverlayText.h"

#include "HelpPageInk.h"

namespace lumivex::e2e {

int TextWidth(const std::string& text, int pixelHeight) {
    return QFontMetrics(qt::UiFont(pixelHeight)).horizontalAdvance(QString::fromStdString(text));
}

Image RenderTextInk(const std::string& text, Rgb bg, int pixelHeight) {
    const QFont font = qt::UiFont(pixelHeight);
    const QFontMetrics fm(font);
    const QString s = QString::fromStdString(text);
    // Room for 8 pixels at each side and 4 above and below, so that strokes reaching past the
    // measured width are not cut off; InkOf crops the margin away.
    QImage img(fm.horizontalAdvance(s) + 16, fm.height() + 8, QImage::Format_RGB32);
    img.fill(QColor(bg.r, bg.g, bg.b));
    {
        // The painter's scope ends before the picture is read.
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        // The point is the baseline's start, hence the ascent below the 4 pixel margin.
        p.drawText(QPoint(8, 4 + fm.ascent()), s);
    }
    return InkOf(img, bg);
}

}  // namespace lumivex::e2e
