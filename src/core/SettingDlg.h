// TSettingForm: the modal dialog that edits the display offset. The desktop shows the two
// spinners at UDposx / UDposy, writes their positions back there and calls the button handlers.
#pragma once

#include <cstdint>

#include "core/Types.h"

namespace lumivex {

enum class ModalResult { None, Ok, Cancel };

class TSettingForm {
public:
    explicit TSettingForm(Point& target);  // Target = target, Initial = its value, then FormCreate

    void FormCreate();
    void BTNokClick();      // writes the coordinates whose spinner differs from Initial
    void BTNcancelClick();  // also the close box: Target untouched

    // A spinner's next position for an arrow press or click: 0..40, step 1, no wrap.
    static int16_t Step(int16_t position, int delta);

    int16_t UDposx = 0;
    int16_t UDposy = 0;
    Point* Target;
    Point Initial;
    ModalResult Result = ModalResult::None;
};

extern TSettingForm* SettingForm;

}  // namespace lumivex
