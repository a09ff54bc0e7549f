/*
 * Thin wrappers over the ANSI Win32 file calls, plus join_path, which is pure string work and also
 * builds the search pattern for list_files.
 */
#include "folders.h"

#include <windows.h>

namespace host {

PathKind path_kind(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

bool list_files(const std::string& folder, std::vector<std::string>& names) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(join_path(folder, "*").c_str(), &found);
    // ERROR_FILE_NOT_FOUND means that nothing matched: the folder counts as listed, with no names
    // added.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    // Nothing is added after a colon either: C: and a.eml give C:a.eml, relative to the current
    // folder of that drive.
    if (last == '\\' || last == '/' || last == ':') return folder + name;
    // Keep to the separator the folder's path already uses.
    const bool slashes = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    // mail/in gets a slash; a path with no separator, or with both kinds, gets a backslash.
    return folder + (slashes ? "/" : "\\") + name;
}

}  // namespace host
