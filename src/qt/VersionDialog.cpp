/*
 * Shows the program's picture, version line and rights notice above a single OK button. The
 * constructor builds it all, with the picture decoded by the core and copied into a Qt image. OK
 * sends a VersionDialogEvent and then ends the dialog; the close box goes through reject, which
 * only ends it.
 */
#include "qt/VersionDialog.h"

#include <QImage>
#include <QKeyEvent>
#include <QShowEvent>
#include <QPixmap>

#include "AppPicture.h"
#include "qt/SettingDialog.h"
#include "core/Events.h"
#include "core/Layout.h"
#include "core/Png.h"
#include "core/Texts.h"

namespace lumivex::qt {

namespace {
// The 48x48 picture as the core's decoder reads it; an empty pixmap if it can't.
QPixmap AppPixmap() {
    // A picture that cannot be decoded costs only the picture: the exception stops here and the
    // dialog still opens.
    try {
        const Image img = DecodePng(AppPicturePng());
        QImage q(img.width, img.height, QImage::Format_RGB32);
        for (int y = 0; y < img.height; ++y) {
            // The row's address is asked from Qt each time, so the copy does not depend on how
            // QImage lays out its lines.
            auto* row = reinterpret_cast<QRgb*>(q.scanLine(y));
            // The source is one run of rows: with a width of 48, x 5 in row 2 is pixel 2 * 48 + 5
            // = 101. Format_RGB32 expects the top byte to be 0xFF, so it is set whatever the
            // source holds there.
            for (int x = 0; x < img.width; ++x)
                row[x] = 0xFF000000u | img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
        }
        return QPixmap::fromImage(q);
    } catch (const std::exception&) {
        return {};
    }
}

// Uses only the left and top of the design box; the size comes from the text in the current font.
QLabel* AutoLabel(QWidget* parent, const char* name, const char* caption, const layout::Box& design, int dpi) {
    const layout::Box b = layout::Scale(design, dpi);
    auto* l = new QLabel(Ui(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAccessibleName(Ui(caption));
    // Keeps Qt from guessing at rich text, so markup characters in a caption are shown as they
    // are.
    l->setTextFormat(Qt::PlainText);
    l->move(b.Left, b.Top);
    // Comes after text and format are set, since both decide the size.
    l->adjustSize();
    return l;
}
}  // namespace

VersionDialog::VersionDialog(Desktop& desktop, QWidget* owner, int dpi)
    : ModalDialog(owner, "TVersionForm", text::VersionCaption, layout::VersionClientWidth, layout::VersionClientHeight,
                  dpi),
      desktop_(desktop) {
    setObjectName(QStringLiteral("VersionForm"));

    Iapp = new QLabel(this);
    Iapp->setObjectName(QStringLiteral("Iapp"));
    Iapp->setAccessibleName(Ui(text::AppPictureName));
    // The picture keeps its own 48 x 48 pixels at every DPI; only its place scales.
    Iapp->setGeometry(layout::Scale(layout::Iapp.Left, dpi), layout::Scale(layout::Iapp.Top, dpi), layout::Iapp.Width,
                      layout::Iapp.Height);
    Iapp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Iapp->setScaledContents(false);
    Iapp->setPixmap(AppPixmap());

    Lapp = AutoLabel(this, "Lapp", text::VersionLine, layout::Lapp, dpi);
    Lcopyright = AutoLabel(this, "Lcopyright", text::RightsNotice, layout::Lcopyright, dpi);

    BTNok = new FocusButton(Ui(text::ButtonOk), this);
    BTNok->setObjectName(QStringLiteral("BTNok"));
    BTNok->setAccessibleName(Plain(text::ButtonOk));
    const layout::Box ok = layout::Scale(layout::VersionOk, dpi);
    BTNok->setGeometry(ok.Left, ok.Top, ok.Width, ok.Height);
    QObject::connect(BTNok, &QPushButton::clicked, [this] {
        // The core is told first, while the dialog is still open.
        Deliver(desktop_, VersionDialogEvent{});
        done(QDialog::Accepted);
    });

    // With the focus here Enter presses OK; elsewhere in the dialog the key is swallowed.
    BTNok->setFocus();
}

void VersionDialog::reject() {
    // Only the close box gets here (Esc is swallowed): it closes like OK's own close.
    done(QDialog::Rejected);
}

}  // namespace lumivex::qt
