// TMainForm's window (Qt, both Linux desktops): the start button, the hint and the popup menu. It
// carries the user's commands to the core's MainForm and closes the program when it is closed.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "qt/QtSupport.h"
#include "core/Desktop.h"

namespace lumivex::qt {

class MainWindow : public QWidget {
public:
    MainWindow(Desktop& desktop, int dpi);

    FocusButton* BTNstart;
    QLabel* Lmsg;
    QMenu* PMmain;

    // Outer top-left; where it would be restored while minimised.
    QPoint OuterPos() const;
    void SetOuterPos(QPoint pos);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void PopupMenu(QPoint globalPos);

    Desktop& desktop_;
    bool closed_ = false;
};

}  // namespace lumivex::qt
