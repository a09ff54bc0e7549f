// The Windows face of the plug-in: DllMain, the info record and the two
// exports. Every call is handed on to the module that does the work.
#include <windows.h>

#include "dllmain/config_dialog.h"
#include "host_binding/module_state.h"
#include "host_binding/plugin.h"
#include "names/names.h"

namespace {

const spamcheckplugininfo kPluginInfo = {
    0x00000200u,
    0x00000908u,
    VELTRAP_PLUGIN_NAME,
    VELTRAP_PLUGIN_NAME " developers <veltrap@users.invalid>",
    "Automatically filters mails with \"bad\" recipients",
    &veltrap::init,
    &veltrap::free,
    &veltrap::config,
    &veltrap::isSpamHdr,
    {0, 0, 0},
};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    veltrap::hInstance = instance;
    return TRUE;
}

extern "C" {

intptr_t VELTRAP_CDECL ReceiveService(SERVICEMSG* msg) { return veltrap::receive_service(msg, kPluginInfo.name); }

const spamcheckplugininfo* VELTRAP_CDECL GetSpamCheckPluginInfo(void) { return &kPluginInfo; }

}  // extern "C"
