// What the tool needs from the system beyond the C library.
#ifndef VELTRAP_DBTOOL_PLATFORM_H
#define VELTRAP_DBTOOL_PLATFORM_H

#include <string>

namespace dbtool {

// plugins/veltrap.dat in the folder of this program's executable, as the
// plug-in places it beside its host; empty when the executable's path is unknown.
std::string default_database_path();

// Puts the file at from in place of the file at to in one step: at every
// moment a reader finds either the old file or the new one at to.
bool replace_file(const std::string& from, const std::string& to);

}  // namespace dbtool

#endif
