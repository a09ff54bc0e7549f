// An INI file read and written through the Windows profile functions, as
// the stand-in host keeps its settings store. Windows only.
#ifndef VELTRAP_PLATFORM_PROFILE_H
#define VELTRAP_PLATFORM_PROFILE_H

#include <string>

namespace veltrap {

// Whether key is in section of the file at path; keys ignore case.
bool profile_has_key(const std::string& path, const std::string& section, const char* key);

// The value of key in section (empty when it is not there), as the profile
// functions give it: blanks around it dropped, one pair of quotes removed.
std::string profile_value(const std::string& path, const std::string& section, const char* key);

// Stores value under key in section; false when the file cannot be written.
bool write_profile_value(const std::string& path, const std::string& section, const char* key, const char* value);

}  // namespace veltrap

#endif
