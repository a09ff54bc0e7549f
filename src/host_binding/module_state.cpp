/*
 * Defines the state the plug-in's parts share and derives data file paths from the host
 * executable's path.
 */
#include "host_binding/module_state.h"

#include <cstring>

namespace veltrap {

void* hInstance = nullptr;
char strLogFile[kMaxPath] = {};
char strDBFile[kMaxPath] = {};
char strIgnoreFile[kMaxPath] = {};
int prio_whitelist = 0;
SendServiceFn SendService = nullptr;

bool compose_data_path(char (&out)[kMaxPath], const char* fileName) {
    out[0] = '\0';
    char exe[kMaxPath];
    // The && keeps exe from being read when the host's path could not be had.
    return host_executable_path(exe, sizeof exe) && names::compose_data_file(exe, fileName, out);
}

}  // namespace veltrap
