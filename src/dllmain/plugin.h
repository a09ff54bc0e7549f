// The plug-in's life cycle and its service dispatch, independent of Windows.
#ifndef VELTRAP_PLUGIN_H_INTERNAL
#define VELTRAP_PLUGIN_H_INTERNAL

#include <cstdint>

#include "veltrap_plugin.h"

namespace veltrap {

extern const spamcheckplugininfo kPluginInfo;

// Entry points in the info record. free is the host's name for the stop
// entry point; inside the namespace it does not collide with the C library's.
int VELTRAP_CDECL init();
void VELTRAP_CDECL free();
void VELTRAP_CDECL config(void* parentWindow);  // provided by the platform layer

// Answers the host's service messages (the body of the exported ReceiveService).
intptr_t receive_service(SERVICEMSG* msg);

}  // namespace veltrap

#endif
