#include "core/VersionDlg.h"

namespace lumivex {

TVersionForm* VersionForm = nullptr;

}  // namespace lumivex
