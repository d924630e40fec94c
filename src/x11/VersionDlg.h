// TVersionForm's dialog on X: the application picture, name and version, the rights notice and
// OK. OK, Enter, Space and the close box end it; Esc does not.
#pragma once

#include <QDialog>
#include <QLabel>

#include "XSupport.h"
#include "core/Desktop.h"
#include "core/VersionDlg.h"

namespace lumivex::x11 {

class VersionDialog : public ModalDialog {
public:
    VersionDialog(Desktop& desktop, TVersionForm& form, QWidget* owner, int dpi);

    QLabel* Iapp;
    QLabel* Lapp;
    QLabel* Lcopyright;
    FocusButton* BTNok;

protected:
    void reject() override;

private:
    Desktop& desktop_;
    TVersionForm& form_;
};

}  // namespace lumivex::x11
