// What the program's Qt windows tell assistive technology where Qt's own interfaces say less or
// something else: plain top-level windows as frames, the settings' read-only fields as spin
// buttons with their value and range, and popup menu items named by their text without the
// mnemonic, with the letter that works inside the menu as their key.
#pragma once

namespace lumivex::qt {

// Once, after the application object exists.
void InstallAccessibility();

}  // namespace lumivex::qt
