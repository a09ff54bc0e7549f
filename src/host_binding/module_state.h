// The plug-in's module-wide state and the rule that places its files.
// Zero at load, set by DllMain, init, ReceiveService and the dialog, never freed.
#ifndef VELTRAP_MODULE_STATE_H
#define VELTRAP_MODULE_STATE_H

#include <cstddef>

#include "names/names.h"
#include "platform/platform.h"
#include "veltrap_plugin.h"

namespace veltrap {

extern void* hInstance;  // the plug-in's own module handle (HINSTANCE)
extern char strLogFile[kMaxPath];
extern char strDBFile[kMaxPath];
extern char strIgnoreFile[kMaxPath];
extern int prio_whitelist;
extern SendServiceFn SendService;

// Composes "<host executable folder>\plugins\<fileName>" into out (kMaxPath
// bytes). Fails, leaving out empty, when the executable's path holds no
// backslash or the result with its NUL does not fit in kMaxPath bytes.
bool compose_data_path(char (&out)[kMaxPath], const char* fileName);

}  // namespace veltrap

#endif
