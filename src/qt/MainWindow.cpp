#include "qt/MainWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QShowEvent>
#include <QKeyEvent>

#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::qt {

MainWindow::MainWindow(Desktop& desktop, int dpi)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      desktop_(desktop) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Ui(text::MainCaption));
    setAccessibleName(Ui(text::MainCaption));
    setFixedSize(layout::Scale(layout::MainClientWidth, dpi), layout::Scale(layout::MainClientHeight, dpi));

    const layout::Box b = layout::Scale(layout::BTNstart, dpi);
    BTNstart = new FocusButton(Ui(text::StartButton), this);
    BTNstart->setObjectName(QStringLiteral("BTNstart"));
    BTNstart->setAccessibleName(Plain(text::StartButton));
    // What a screen reader says with the button: how tracking ends.
    BTNstart->setAccessibleDescription(Ui(text::EscHint));
    BTNstart->setGeometry(b.Left, b.Top, b.Width, b.Height);
    QObject::connect(BTNstart, &QPushButton::clicked, [this] { Deliver(desktop_, MainEvent::StartButton); });

    Lmsg = new QLabel(Ui(text::EscHint), this);
    Lmsg->setObjectName(QStringLiteral("Lmsg"));
    Lmsg->setAccessibleName(Ui(text::EscHint));
    Lmsg->setTextFormat(Qt::PlainText);
    Lmsg->move(layout::Scale(layout::Lmsg.Left, dpi), layout::Scale(layout::Lmsg.Top, dpi));
    Lmsg->adjustSize();

    PMmain = new QMenu(this);
    PMmain->setObjectName(QStringLiteral("PMmain"));
    auto item = [this](const char* name, const char* caption, MainEvent command) {
        QAction* a = PMmain->addAction(Ui(caption));
        a->setObjectName(QString::fromLatin1(name));
        QObject::connect(a, &QAction::triggered, [this, command] { Deliver(desktop_, command); });
    };
    item("PMIstart", text::MenuStart, MainEvent::MenuStart);
    PMmain->addSeparator()->setObjectName(QStringLiteral("PMIsep0"));
    item("PMIsetting", text::MenuSetting, MainEvent::MenuSetting);
    PMmain->addSeparator()->setObjectName(QStringLiteral("PMIsep1"));
    item("PMIhelp", text::MenuHelp, MainEvent::MenuHelp);
    item("PMIversion", text::MenuVersion, MainEvent::MenuVersion);
    PMmain->addSeparator()->setObjectName(QStringLiteral("PMIsep2"));
    item("PMIexit", text::MenuExit, MainEvent::MenuExit);

    BTNstart->setFocus();
    // The X window is made at the first show, so that a position set before counts as the frame's
    // (the window manager places the frame there); WM_CLASS is set then, before it is mapped.
}

void MainWindow::showEvent(QShowEvent* e) {
    SetWindowClass(this, text::MainClassName);
    QWidget::showEvent(e);
}

QPoint MainWindow::OuterPos() const {
    // A minimised window keeps its normal geometry on X; pos() is the frame's corner.
    return pos();
}

void MainWindow::SetOuterPos(QPoint p) { move(p); }

void MainWindow::PopupMenu(QPoint globalPos) { PMmain->popup(globalPos); }

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // The keyboard ways to the context menu: the Menu key and Shift+F10 (the focused button
    // passes them on).
    const bool menuKey = e->key() == Qt::Key_Menu && e->modifiers() == Qt::NoModifier;
    const bool shiftF10 = e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        QWidget* w = focusWidget() != nullptr ? focusWidget() : this;
        PopupMenu(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e) {
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Keyboard) {
        QWidget* w = focusWidget() != nullptr ? focusWidget() : this;
        at = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    }
    PopupMenu(at);
    e->accept();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // Closing is never refused; FormClose runs once, then the loop ends.
    e->accept();
    if (closed_) return;
    closed_ = true;
    Deliver(desktop_, MainEvent::Close);
    QCoreApplication::quit();
}

}  // namespace lumivex::qt
