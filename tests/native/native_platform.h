// Native stand-in for the Windows layer (src/dllmain/dllmain.cpp and
// config_dialog.cpp), so that the portable modules link and run on Linux
// under the sanitizers and the fuzzers.
#ifndef VELTRAP_NATIVE_PLATFORM_H
#define VELTRAP_NATIVE_PLATFORM_H

namespace veltrap::native {

// Sets the path that host_executable_path reports; an empty path makes it
// fail. The data folder rule cuts it after its last backslash, so a path like
// "/tmp/x/host\h.exe" places the data files in /tmp/x under names that begin
// with "host\plugins\" (a backslash is an ordinary character in Linux names).
void set_host_executable_path(const char* path);

}  // namespace veltrap::native

#endif
