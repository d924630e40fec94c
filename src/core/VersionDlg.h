// TVersionForm: the modal version dialog. It changes nothing; OK, Enter, Space and the close box
// end it, Esc does not.
#pragma once

#include "core/SettingDlg.h"

namespace lumivex {

class TVersionForm {
public:
    void BTNokClick() { Result = ModalResult::Ok; }
    ModalResult Result = ModalResult::None;
};

extern TVersionForm* VersionForm;

}  // namespace lumivex
