// The Windows face of the plug-in: DllMain and the two exports. Every call is
// handed on to the module that does the work.
#include <windows.h>

#include "host_binding/module_state.h"
#include "host_binding/plugin.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    veltrap::hInstance = instance;
    return TRUE;
}

extern "C" {

intptr_t VELTRAP_CDECL ReceiveService(SERVICEMSG* msg) { return veltrap::receive_service(msg); }

const spamcheckplugininfo* VELTRAP_CDECL GetSpamCheckPluginInfo(void) { return &veltrap::kPluginInfo; }

}  // extern "C"
