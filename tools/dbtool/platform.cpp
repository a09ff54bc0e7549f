#include "platform.h"

#include "platform/file_handle.h"
#include "platform/platform.h"
#include "host_binding/module_state.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#endif

namespace dbtool {

#if defined(_WIN32)

std::string default_database_path() {
    char path[veltrap::kMaxPath];
    return veltrap::compose_data_path(path, veltrap::kDBFileName) ? path : "";
}

bool writes_utf8() { return GetACP() == CP_UTF8; }

bool replace_file(const std::string& from, const std::string& to) {
    // MoveFileEx refuses to replace a read-only file: lift the mark for the move.
    const DWORD attributes = GetFileAttributesA(to.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) SetFileAttributesA(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A check of the plug-in has the file open for a moment, without letting it
    // be replaced meanwhile: wait for it, as the plug-in waits for a shared file.
    const DWORD start = GetTickCount();
    for (;;) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
        if (!held || GetTickCount() - start >= veltrap::kSharingRetryMs) break;
        Sleep(10);
    }
    if (readOnly) SetFileAttributesA(to.c_str(), attributes);
    return false;
}

bool place_new_file(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

void use_binary_standard_input() { _setmode(_fileno(stdin), _O_BINARY); }

bool remove_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != 0;
}

bool is_read_only(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool copy_file_attributes(const std::string& from, std::FILE* to) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD kept = attributes & kKept;
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(to)));
    return std::fflush(to) == 0 && SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

#else

// The plug-in's rule with the separator of this system.
std::string default_database_path() {
    char exe[veltrap::kMaxPath];
    if (!veltrap::host_executable_path(exe, sizeof exe)) return "";
    const std::string path = exe;
    return path.substr(0, path.rfind('/') + 1) + "plugins/" + veltrap::kDBFileName;
}

bool writes_utf8() { return true; }

bool replace_file(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name lives in the folder: make that last.
    const std::string::size_type slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return true;
}

bool place_new_file(const std::string& from, const std::string& to) {
    // A second name made in one step fails where anything is already.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    std::remove(from.c_str());
    return true;
}

void use_binary_standard_input() {}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0 || !veltrap::file_exists(path.c_str()); }

bool is_read_only(const std::string& path) {
    struct stat file;
    return stat(path.c_str(), &file) == 0 && (file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool copy_file_attributes(const std::string& from, std::FILE* to) {
    struct stat old, made;
    const int fd = fileno(to);
    if (stat(from.c_str(), &old) != 0 || fstat(fd, &made) != 0) return false;
    // Only the owner's own user may hand a file to another owner; a file
    // that already has the right owner needs nothing. Set on the descriptor,
    // so that they reach the file written, whatever its name leads to now.
    const bool owner = (made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                       fchown(fd, old.st_uid, old.st_gid) == 0;
    return fchmod(fd, old.st_mode & 07777) == 0 && owner;
}

#endif

}  // namespace dbtool
