// The host binding: the plug-in's entry points, its life cycle and its
// service dispatch, over the module state; independent of Windows.
#ifndef VELTRAP_HOST_BINDING_PLUGIN_H
#define VELTRAP_HOST_BINDING_PLUGIN_H

#include <cstdint>

#include "veltrap_plugin.h"

namespace veltrap {

// Entry points of the info record (which src/dllmain builds). free is the
// host's name for the stop entry point; inside the namespace it does not
// collide with the C library's.
int VELTRAP_CDECL init();
void VELTRAP_CDECL free();
int VELTRAP_CDECL isSpamHdr(std::uint32_t msgId, const MSGHDR* hdr, double* score);

// Counts one learned address (length bytes, not NUL-terminated) in the
// module's database, strDBFile, now: 0 when it could be opened for update,
// 1 when not (see add_to_db). Learning counts a message's addresses together
// through the same storage operation.
int AddToDB(const char* address, unsigned long length, short verdict);

// Rewrites the export beside the module's database, strDBFile.
void ExportDB();

// Answers the host's service messages (the body of the exported
// ReceiveService); SVC_GET_NAME answers name, the info record's name field.
intptr_t receive_service(SERVICEMSG* msg, const char* name);

}  // namespace veltrap

#endif
