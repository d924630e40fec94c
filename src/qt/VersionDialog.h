// TVersionForm's dialog (Qt, both Linux desktops): the application picture, name and version, the
// rights notice and OK. OK, Enter, Space and the close box end it; Esc does not.
#pragma once

#include <QDialog>
#include <QLabel>

#include "qt/QtSupport.h"
#include "core/Desktop.h"

namespace lumivex::qt {

class VersionDialog : public ModalDialog {
public:
    VersionDialog(Desktop& desktop, QWidget* owner, int dpi);

    QLabel* Iapp;
    QLabel* Lapp;
    QLabel* Lcopyright;
    FocusButton* BTNok;

protected:
    void reject() override;

private:
    Desktop& desktop_;
};

}  // namespace lumivex::qt
