// The few file-system questions the mail reader asks, answered by Windows.
#ifndef VELTRAP_HOST_FOLDERS_H
#define VELTRAP_HOST_FOLDERS_H

#include <string>
#include <vector>

namespace host {

enum class PathKind { missing, file, folder };

PathKind path_kind(const std::string& path);

// Names of the plain files directly inside a folder, unsorted; false when the
// folder cannot be listed.
bool list_files(const std::string& folder, std::vector<std::string>& names);

// Renames from to to, replacing a file already named to; false when that fails.
bool replace_file(const std::string& from, const std::string& to);

// The path with a backslash between it and the name (none added when the
// path already ends in one), using the separator the path already uses.
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace host

#endif
