// The Windows face of the plug-in: DllMain, the two exports, and the one
// Windows call the portable modules need (the host executable's path).
// Every call is handed on to the module that does the work.
#include <windows.h>

#include "module_state.h"
#include "plugin.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    veltrap::hInstance = instance;
    return TRUE;
}

extern "C" {

intptr_t VELTRAP_CDECL ReceiveService(SERVICEMSG* msg) { return veltrap::receive_service(msg); }

const spamcheckplugininfo* VELTRAP_CDECL GetSpamCheckPluginInfo(void) { return &veltrap::kPluginInfo; }

}  // extern "C"

namespace veltrap {

bool host_executable_path(char* out, std::size_t size) {
    const DWORD length = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
    // A path that filled the buffer may have been cut short.
    return length > 0 && length < size;
}

}  // namespace veltrap
