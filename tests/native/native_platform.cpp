#include "native_platform.h"

#include "host_binding/module_state.h"

namespace veltrap {

// The dialog exists only on Windows.
void VELTRAP_CDECL config(void* /*parentWindow*/) {}

}  // namespace veltrap
