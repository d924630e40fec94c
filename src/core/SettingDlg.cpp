/*
 * Edits a copy of the caller's point and writes it back only on OK, so Cancel has nothing to undo.
 */
#include "core/SettingDlg.h"

#include <algorithm>

#include "core/Layout.h"

namespace lumivex {

TSettingForm* SettingForm = nullptr;

TSettingForm::TSettingForm(Point& target) : Target(&target), Initial(target) { FormCreate(); }

void TSettingForm::FormCreate() {
    UDposx = static_cast<int16_t>(Initial.X);
    UDposy = static_cast<int16_t>(Initial.Y);
}

void TSettingForm::BTNokClick() {
    // Compared with Initial, not *Target: an unedited coordinate leaves whatever Target holds by
    // now.
    if (int32_t x = UDposx; x != Initial.X) Target->X = x;
    if (int32_t y = UDposy; y != Initial.Y) Target->Y = y;
    Result = ModalResult::Ok;
}

void TSettingForm::BTNcancelClick() { Result = ModalResult::Cancel; }

int16_t TSettingForm::Step(int16_t position, int delta) {
    return static_cast<int16_t>(std::clamp(position + delta, layout::OffsetMin, layout::OffsetMax));
}

}  // namespace lumivex
