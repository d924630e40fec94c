// TSettingForm's dialog (Qt, both Linux desktops): two read-only fields, each with an up-down
// spinner, OK and Cancel. No default or cancel button: Esc does nothing, Enter presses only a
// focused button.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cstdint>

#include "qt/QtSupport.h"
#include "core/Desktop.h"
#include "core/SettingDlg.h"

namespace lumivex::qt {

// The up-down spinner bound to a read-only field: it holds the position, the field shows it.
class UpDown : public QWidget {
public:
    UpDown(QWidget* parent, QLineEdit* buddy, int16_t position);
    int16_t Position() const { return position_; }
    void Step(int delta);
    // Where assistive technology sets the value: kept within the spinner's range.
    void SetPosition(int position);

    QToolButton* Up;
    QToolButton* Down;

private:
    QLineEdit* buddy_;
    int16_t position_;
};

// The bound field: read-only; Up and Down step its spinner; Enter does nothing here.
class SpinField : public QLineEdit {
public:
    explicit SpinField(QWidget* parent);
    UpDown* Spinner = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class SettingDialog : public ModalDialog {
public:
    SettingDialog(Desktop& desktop, const TSettingForm& form, QWidget* owner, int dpi);

    QGroupBox* GroupBox1;
    QLabel* Lposx;
    QLabel* Lposy;
    SpinField* Eposx;
    SpinField* Eposy;
    UpDown* UDposx;
    UpDown* UDposy;
    FocusButton* BTNok;
    FocusButton* BTNcancel;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    // The group of the two positions: labels, read-only fields and their spinners.
    void AddPositionGroup(const TSettingForm& form, int dpi);
    void AddButtons(int dpi);
    // Each control named by the text that labels it.
    void NameForAccessibility();
    // OK and Cancel end the dialog once, telling the core.
    void ConnectButtons();

    Desktop& desktop_;
    bool ended_ = false;
};

}  // namespace lumivex::qt
