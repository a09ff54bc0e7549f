// The configuration dialog, the info record's config entry point.
#ifndef VELTRAP_CONFIG_DIALOG_H
#define VELTRAP_CONFIG_DIALOG_H

#include "veltrap_plugin.h"

namespace veltrap {

// Shows the dialog over parentWindow; OK stores the setting at the host and
// rewrites the CSV export.
void VELTRAP_CDECL config(void* parentWindow);

}  // namespace veltrap

#endif
