// Qt first: Xlib's macros (Bool, Status), which the pixels' header brings, break Qt's headers.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include "HelpPageInk.h"

#include <cmath>

#include "QtImage.h"
#include "core/Layout.h"

namespace lumivex::e2e {

Image InkOf(const QImage& picture, Rgb background) {
    const Image out = ImageOf(picture);
    const Geometry ink = InkBounds(out, {0, 0, out.width, out.height}, background);
    return ink.width ? out.Crop(ink) : Image{};
}

Image RenderPageInk(const std::string& html, int dpi) {
    // The pages' body text: 10 points in IPA P Gothic (the viewer's face for the pages' Japanese
    // UI face). Qt sizes headings from the document's font, the viewer's UI font.
    const int px = static_cast<int>(std::lround(10 * dpi / 72.0));
    QTextDocument doc;
    QFont ui;
    ui.setPixelSize(layout::UiFontHeight(dpi));
    doc.setDefaultFont(ui);
    doc.setHtml(QStringLiteral("<html><head><style>body { font-family: \"IPAPGothic\"; font-size: %1px; }</style></head>"
                               "<body>%2</body></html>")
                    .arg(px)
                    .arg(QString::fromStdString(html)));
    doc.setTextWidth(2000);
    QImage img(2000, static_cast<int>(doc.size().height()) + 8, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        doc.drawContents(&p);
    }
    return InkOf(img, {255, 255, 255});
}

}  // namespace lumivex::e2e
