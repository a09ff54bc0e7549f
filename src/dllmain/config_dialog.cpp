// The configuration dialog.
#include <windows.h>

#include "plugin.h"

namespace veltrap {

void VELTRAP_CDECL config(void* /*parentWindow*/) {}

}  // namespace veltrap
