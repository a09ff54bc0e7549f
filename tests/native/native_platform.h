// Native stand-in for what the sanitizer tests and the fuzzers need beyond
// the portable modules: a host executable's path of the tests' choosing in
// place of the platform seam's.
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
