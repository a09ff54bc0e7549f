// The settings of the host's INI file (one section per plug-in, key=value
// lines), read as the host reads them: through the Windows profile
// functions, and elsewhere by a reader that takes the file as they do.
#ifndef VELTRAP_PLATFORM_PROFILE_H
#define VELTRAP_PLATFORM_PROFILE_H

#include <string>

namespace veltrap {

// The value of key in section of the INI file at path: names without regard
// to case, blanks around names and values dropped, one pair of quotes around
// a value removed. False when the file or the key is not there.
bool read_setting(const std::string& path, const std::string& section, const std::string& key, std::string& value);

// Stores value under key in section; false when the file cannot be written.
// Windows only.
bool write_setting(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace veltrap

#endif
