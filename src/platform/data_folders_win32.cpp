#include "platform/data_folders.h"

#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <cwchar>

namespace veltrap {

namespace {

using WidePath = wchar_t[MAX_PATH];

// Takes away a separator at the end, but for a drive's root ("C:\").
void drop_trailing_separator(WidePath& path) {
    const std::size_t length = std::wcslen(path);
    if (length > 3 && path[length - 1] == L'\\') path[length - 1] = L'\0';
}

// The path made full and, where it exists, long (8.3 names spelt out), so
// that two spellings of one folder compare alike. False when it does not fit.
bool full_long_path(const wchar_t* path, WidePath& out) {
    WidePath full;
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    const DWORD longLength = GetLongPathNameW(full, out, MAX_PATH);
    if (longLength == 0 || longLength >= MAX_PATH) std::wcscpy(out, full);
    drop_trailing_separator(out);
    return true;
}

// A folder the system names, made full and long; false when it has none.
bool shell_folder(int csidl, WidePath& out) {
    WidePath folder;
    return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK && folder[0] != L'\0' &&
           full_long_path(folder, out);
}

bool environment_folder(const wchar_t* name, WidePath& out) {
    WidePath folder;
    const DWORD length = GetEnvironmentVariableW(name, folder, MAX_PATH);
    return length > 0 && length < MAX_PATH && full_long_path(folder, out);
}

// Whether path is root or lies inside it; case does not count, as in file names.
bool lies_under(const wchar_t* path, const wchar_t* root) {
    const int rootLength = static_cast<int>(std::wcslen(root));
    if (rootLength == 0 || static_cast<int>(std::wcslen(path)) < rootLength) return false;
    if (CompareStringOrdinal(path, rootLength, root, rootLength, TRUE) != CSTR_EQUAL) return false;
    return path[rootLength] == L'\0' || path[rootLength] == L'\\' || root[rootLength - 1] == L'\\';
}

// The folders whose writes Windows redirects for a program it virtualises. A
// 32-bit program is told Program Files (x86) for both Program Files; the
// 64-bit one it finds in ProgramW6432.
bool redirected(const wchar_t* path) {
    static constexpr int kShellFolders[] = {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_WINDOWS,
                                            CSIDL_COMMON_APPDATA};
    WidePath root;
    for (const int csidl : kShellFolders)
        if (shell_folder(csidl, root) && lies_under(path, root)) return true;
    return environment_folder(L"ProgramW6432", root) && lies_under(path, root);
}

// %LOCALAPPDATA%, where VirtualStore lies; the user's own local application
// data folder when the variable is not set.
bool local_app_data(WidePath& out) {
    return environment_folder(L"LOCALAPPDATA", out) || shell_folder(CSIDL_LOCAL_APPDATA, out);
}

bool append(WidePath& path, const wchar_t* tail) {
    const std::size_t length = std::wcslen(path), tailLength = std::wcslen(tail);
    if (length + tailLength >= MAX_PATH) return false;
    std::wmemcpy(path + length, tail, tailLength + 1);
    return true;
}

bool append_ascii(WidePath& path, const char* tail) {
    const std::size_t length = std::wcslen(path), tailLength = std::strlen(tail);
    if (length + tailLength >= MAX_PATH) return false;
    for (std::size_t i = 0; i <= tailLength; ++i) path[length + i] = static_cast<unsigned char>(tail[i]);
    return true;
}

// Into the process's code page, as its ...A calls take paths; false when the
// path does not fit or holds a character that code page lacks.
bool to_code_page(const wchar_t* path, char (&out)[kMaxPath]) {
    BOOL lossy = FALSE;
    // The UTF-8 code page loses nothing, and takes no question about it.
    BOOL* const askLossy = GetACP() == CP_UTF8 ? nullptr : &lossy;
    return WideCharToMultiByte(CP_ACP, 0, path, -1, out, kMaxPath, nullptr, askLossy) > 0 && !lossy;
}

// The VirtualStore copy of hostFolder's plugins folder, when hostFolder lies
// under a redirected folder.
bool virtual_store_folder(const char* hostFolder, WidePath& out) {
    WidePath given, host;
    if (MultiByteToWideChar(CP_ACP, 0, hostFolder, -1, given, MAX_PATH) == 0 || !full_long_path(given, host))
        return false;
    // Only a drive's folders have a copy: the path lives on in it without its drive.
    if (host[0] == L'\0' || host[1] != L':' || host[2] != L'\\' || !redirected(host)) return false;
    return local_app_data(out) && append(out, L"\\VirtualStore") && append(out, host + 2) && append(out, L"\\") &&
           append_ascii(out, names::kPluginsFolder) && append(out, L"\\");
}

}  // namespace

bool find_data_folders(const char* hostFolder, DataFolders& folders) {
    folders = {};
    if (!names::compose_plugins_folder(hostFolder, names::kPathSeparator, folders.plugins)) return false;

    WidePath copy;
    if (!virtual_store_folder(hostFolder, copy) || !to_code_page(copy, folders.virtualStore)) {
        folders.virtualStore[0] = '\0';
        return true;
    }
    const DWORD attributes = GetFileAttributesW(copy);
    folders.virtualStoreExists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

}  // namespace veltrap
