// The host binding: the plug-in's entry points, its life cycle and its
// service dispatch, over the module state; independent of Windows.
#ifndef VELTRAP_PLUGIN_H_INTERNAL
#define VELTRAP_PLUGIN_H_INTERNAL

#include <cstdint>

#include "veltrap_plugin.h"

namespace veltrap {

// Entry points of the info record (which src/dllmain builds). free is the
// host's name for the stop entry point; inside the namespace it does not
// collide with the C library's.
int VELTRAP_CDECL init();
void VELTRAP_CDECL free();
int VELTRAP_CDECL isSpamHdr(std::uint32_t msgId, const MSGHDR* hdr, double* score);

// The database operations on the module's database, strDBFile: count one
// learned address now (add_to_db), and rewrite the export beside it.
int AddToDB(const char* address, unsigned long length, short verdict);
void ExportDB();

// Answers the host's service messages (the body of the exported
// ReceiveService); SVC_GET_NAME answers name, the info record's name field.
intptr_t receive_service(SERVICEMSG* msg, const char* name);

}  // namespace veltrap

#endif
