/*
 * Builds the version dialog from fixed layout boxes: a picture, two lines of text and an OK
 * button. A click on OK first runs the form's BTNokClick and then ends the dialog as accepted;
 * reject ends it without calling the form. The picture is decoded for each new dialog, and when
 * decoding throws a standard exception its label stays empty and the dialog still opens.
 */
#include "VersionDlg.h"

#include <QImage>
#include <QKeyEvent>
#include <QShowEvent>
#include <QPixmap>

#include "AppPicture.h"
#include "SettingDlg.h"
#include "core/Application.h"
#include "core/Layout.h"
#include "core/Png.h"
#include "core/Texts.h"

namespace lumivex::x11 {

namespace {
// The 48x48 picture as the core's decoder reads it; an empty pixmap if it can't.
QPixmap AppPixmap() {
    try {
        const Image img = DecodePng(AppPicturePng());
        QImage q(img.width, img.height, QImage::Format_RGB32);
        for (int y = 0; y < img.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(q.scanLine(y));
            // The decoded pixels lie row after row without gaps: in a 48 wide image, pixel (5, 2)
            // is at 2 * 48 + 5 = 101. The top byte is set to 0xFF, as Format_RGB32 expects.
            for (int x = 0; x < img.width; ++x)
                row[x] = 0xFF000000u | img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)];
        }
        return QPixmap::fromImage(q);
    } catch (const std::exception&) {
        return {};
    }
}

// Only the box's Left and Top are used; the size follows from the text, so a longer caption widens
// the label. The parent owns the label.
QLabel* AutoLabel(QWidget* parent, const char* name, const char* caption, const layout::Box& b) {
    auto* l = new QLabel(Ui(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAccessibleName(Ui(caption));
    l->setTextFormat(Qt::PlainText);
    l->move(b.Left, b.Top);
    l->adjustSize();
    return l;
}
}  // namespace

VersionDialog::VersionDialog(Desktop& desktop, TVersionForm& form, QWidget* owner)
    : ModalDialog(owner, "TVersionForm", text::VersionCaption, layout::VersionClientWidth, layout::VersionClientHeight),
      desktop_(desktop),
      form_(form) {
    setObjectName(QStringLiteral("VersionForm"));

    Iapp = new QLabel(this);
    Iapp->setObjectName(QStringLiteral("Iapp"));
    Iapp->setAccessibleName(QStringLiteral("Iapp"));
    Iapp->setGeometry(layout::Iapp.Left, layout::Iapp.Top, layout::Iapp.Width, layout::Iapp.Height);
    Iapp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Iapp->setScaledContents(false);
    Iapp->setPixmap(AppPixmap());

    Lapp = AutoLabel(this, "Lapp", text::VersionLine, layout::Lapp);
    Lcopyright = AutoLabel(this, "Lcopyright", text::RightsNotice, layout::Lcopyright);

    BTNok = new FocusButton(Ui(text::ButtonOk), this);
    BTNok->setObjectName(QStringLiteral("BTNok"));
    BTNok->setAccessibleName(Plain(text::ButtonOk));
    BTNok->setGeometry(layout::VersionOk.Left, layout::VersionOk.Top, layout::VersionOk.Width, layout::VersionOk.Height);
    QObject::connect(BTNok, &QPushButton::clicked, [this] {
        // The form's handler runs first, while the dialog is still open; done then hides it and
        // sets the result.
        Guarded(desktop_, [this] { form_.BTNokClick(); });
        done(QDialog::Accepted);
    });

    BTNok->setFocus();
}

// done doesn't call reject in turn, so this can't recurse.
void VersionDialog::reject() {
    // Only the close box gets here (Esc is swallowed): it closes like OK's own close.
    done(QDialog::Rejected);
}

}  // namespace lumivex::x11
