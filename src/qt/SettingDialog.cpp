/*
 * Lets the user set a horizontal and a vertical position and hands the pair to the core on OK.
 * Each UpDown owns its number; its arrow buttons, the field's arrow keys and SetPosition all
 * change it through Step, which also rewrites the field's text. The form passed in supplies only
 * the starting values, and the outcome travels in a SettingDialogEvent. OK, Cancel and the close
 * box all end in a button's click handler, where ended_ lets only the first one through.
 */
#include "qt/SettingDialog.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QScreen>

#include <algorithm>

#include "core/Events.h"
#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::qt {

namespace {
void Place(QWidget* w, const layout::Box& design, int dpi) {
    const layout::Box b = layout::Scale(design, dpi);
    w->setGeometry(b.Left, b.Top, b.Width, b.Height);
}
}  // namespace

// --- Spinner -------------------------------------------------------------------------------------

UpDown::UpDown(QWidget* parent, QLineEdit* buddy, int16_t position) : QWidget(parent), buddy_(buddy), position_(position) {
    // Clicking an arrow must not take the focus from the field, or its Up and Down keys would stop
    // working.
    setFocusPolicy(Qt::NoFocus);
    Up = new QToolButton(this);
    Down = new QToolButton(this);
    for (QToolButton* b : {Up, Down}) {
        b->setFocusPolicy(Qt::NoFocus);
        // While an arrow is held down, clicked is emitted repeatedly, and each one is a full Step.
        b->setAutoRepeat(true);
    }
    Up->setArrowType(Qt::UpArrow);
    Down->setArrowType(Qt::DownArrow);
    QObject::connect(Up, &QToolButton::clicked, [this] { Step(+1); });
    QObject::connect(Down, &QToolButton::clicked, [this] { Step(-1); });
    // The first text is set directly, so opening the dialog announces no value change.
    buddy_->setText(QString::number(position_));
}

void UpDown::Step(int delta) {
    // The core works out the new number. The text is derived from it and never read back, so the
    // two cannot drift apart.
    position_ = TSettingForm::Step(position_, delta);
    buddy_->setText(QString::number(position_));
    // The field is a spin button to assistive technology: its value changed.
    QAccessibleValueChangeEvent changed(buddy_, position_);
    QAccessible::updateAccessibility(&changed);
}

void UpDown::SetPosition(int position) {
    // Clamped first, then passed on as a distance so that text and announcement follow as for a
    // click: at 5, a request for 8 becomes Step(3), if 8 is in range. A request for the current
    // value is Step(0) and is still announced.
    Step(std::clamp(position, layout::OffsetMin, layout::OffsetMax) - position_);
}

SpinField::SpinField(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void SpinField::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Up:
        // Null until AddPositionGroup links the two; the key is consumed either way.
        if (Spinner) Spinner->Step(+1);
        e->accept();
        return;
    case Qt::Key_Down:
        if (Spinner) Spinner->Step(-1);
        e->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Taken here, so QLineEdit does not see the key and emits no returnPressed.
        e->accept();
        return;
    default:
        QLineEdit::keyPressEvent(e);
    }
}

// --- Dialog --------------------------------------------------------------------------------------

SettingDialog::SettingDialog(Desktop& desktop, const TSettingForm& form, QWidget* owner, int dpi)
    : ModalDialog(owner, "TSettingForm", text::SettingCaption, layout::SettingClientWidth, layout::SettingClientHeight,
                  dpi),
      desktop_(desktop) {
    setObjectName(QStringLiteral("SettingForm"));
    // The controls have to be made first: the member pointers have no value until then, and the
    // naming, tab order and connections below all use them.
    AddPositionGroup(form, dpi);
    AddButtons(dpi);
    NameForAccessibility();
    // The spinners are left out, since neither they nor their arrows accept the focus.
    setTabOrder(Eposx, Eposy);
    setTabOrder(Eposy, BTNok);
    setTabOrder(BTNok, BTNcancel);
    ConnectButtons();
    Eposx->setFocus();
}

// Each control is owned by its Qt parent and goes with the dialog; the members are plain
// references to them.
void SettingDialog::AddPositionGroup(const TSettingForm& form, int dpi) {
    GroupBox1 = new QGroupBox(Ui(text::SettingGroup), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setAccessibleName(Ui(text::SettingGroup));
    Place(GroupBox1, layout::SettingGroupBox, dpi);

    Lposx = new QLabel(Ui(text::SettingHorizontal), GroupBox1);
    Lposy = new QLabel(Ui(text::SettingVertical), GroupBox1);
    Lposx->setObjectName(QStringLiteral("Lposx"));
    Lposy->setObjectName(QStringLiteral("Lposy"));
    // Qt geometry is relative to the parent, so the boxes of everything inside the group count
    // from the group's corner, not the dialog's.
    Place(Lposx, layout::Lposx, dpi);
    Place(Lposy, layout::Lposy, dpi);

    Eposx = new SpinField(GroupBox1);
    Eposy = new SpinField(GroupBox1);
    Eposx->setObjectName(QStringLiteral("Eposx"));
    Eposy->setObjectName(QStringLiteral("Eposy"));
    Place(Eposx, layout::Eposx, dpi);
    Place(Eposy, layout::Eposy, dpi);
    // Made after the fields, because the UpDown constructor already writes its number into the
    // field.
    UDposx = new UpDown(GroupBox1, Eposx, form.UDposx);
    UDposy = new UpDown(GroupBox1, Eposy, form.UDposy);
    UDposx->setObjectName(QStringLiteral("UDposx"));
    UDposy->setObjectName(QStringLiteral("UDposy"));
    // The link back from field to spinner, which the arrow keys need.
    Eposx->Spinner = UDposx;
    Eposy->Spinner = UDposy;
    for (UpDown* u : {UDposx, UDposy}) {
        const layout::Box b = layout::Scale(u == UDposx ? layout::UDposx : layout::UDposy, dpi);
        u->setGeometry(b.Left, b.Top, b.Width, b.Height);
        // Down takes what is left, so an odd height leaves no gap: 21 splits into 10 and 11.
        const int upHeight = b.Height / 2;
        u->Up->setGeometry(0, 0, b.Width, upHeight);
        u->Down->setGeometry(0, upHeight, b.Width, b.Height - upHeight);
    }
    // A mnemonic in the label's text moves the focus to the field.
    Lposx->setBuddy(Eposx);
    Lposy->setBuddy(Eposy);
}

void SettingDialog::AddButtons(int dpi) {
    BTNok = new FocusButton(Ui(text::ButtonOk), this);
    BTNcancel = new FocusButton(Ui(text::ButtonCancel), this);
    BTNok->setObjectName(QStringLiteral("BTNok"));
    BTNcancel->setObjectName(QStringLiteral("BTNcancel"));
    Place(BTNok, layout::SettingOk, dpi);
    Place(BTNcancel, layout::SettingCancel, dpi);
}

void SettingDialog::NameForAccessibility() {
    Lposx->setAccessibleName(Ui(text::SettingHorizontal));
    Lposy->setAccessibleName(Ui(text::SettingVertical));
    Eposx->setAccessibleName(Ui(text::SettingHorizontal));
    Eposy->setAccessibleName(Ui(text::SettingVertical));
    UDposx->setAccessibleName(Ui(text::SettingHorizontal));
    UDposy->setAccessibleName(Ui(text::SettingVertical));
    // The arrows show no text, so the sign is what tells the two apart for a screen reader.
    UDposx->Up->setAccessibleName(Ui(text::SettingHorizontal) + QStringLiteral(" +"));
    UDposx->Down->setAccessibleName(Ui(text::SettingHorizontal) + QStringLiteral(" -"));
    UDposy->Up->setAccessibleName(Ui(text::SettingVertical) + QStringLiteral(" +"));
    UDposy->Down->setAccessibleName(Ui(text::SettingVertical) + QStringLiteral(" -"));
    BTNok->setAccessibleName(Plain(text::ButtonOk));
    BTNcancel->setAccessibleName(Plain(text::ButtonCancel));
    // The fields' role, value and range come from their accessible interface (qt/Accessibility).
}

void SettingDialog::ConnectButtons() {
    QObject::connect(BTNok, &QPushButton::clicked, [this] {
        if (ended_) return;
        // Set before Deliver and done, so a second click or a close that arrives in the meantime
        // sends nothing more.
        ended_ = true;
        // Sent before done, so the core has both numbers before exec returns to RunSettingDialog.
        Deliver(desktop_, SettingDialogEvent{true, UDposx->Position(), UDposy->Position()});
        done(QDialog::Accepted);
    });
    QObject::connect(BTNcancel, &QPushButton::clicked, [this] {
        if (ended_) return;
        ended_ = true;
        // A default-built event: the spinners' numbers are not passed on.
        Deliver(desktop_, SettingDialogEvent{});
        done(QDialog::Rejected);
    });
}

// The click leads to done, which does not call reject again, so this cannot loop.
void SettingDialog::reject() {
    // Reached only through the close box (Esc is swallowed): the same as Cancel.
    BTNcancel->click();
}

void SettingDialog::closeEvent(QCloseEvent* e) {
    e->accept();
    // A close after OK or Cancel finds ended_ set and does not report a cancel on top.
    if (!ended_) BTNcancel->click();
}

}  // namespace lumivex::qt
