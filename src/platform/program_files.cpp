/*
 * Answers file-system questions through two implementations, Win32 and POSIX, one of which is
 * chosen when compiling. The Windows half turns each UTF-8 path into wide text just before the
 * system call. Shared helpers such as same_file and file_begins_with rest on that layer and so are
 * written once. Failures come back as plain results; the reason stays in the system's last error
 * or errno, which a later call may overwrite.
 */
#include "platform/program_files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/wide_text.h"

namespace veltrap {

#if defined(_WIN32)

PathKind path_kind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(utf8_to_wide(path).c_str());
    // Whatever makes the query fail counts as missing, a refused access as much as an absent name.
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::folder : PathKind::file;
}

bool list_folder(const std::string& folder, FolderEntries& entries) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(utf8_to_wide(join_path(folder, "*")).c_str(), &found);
    // The root of an empty drive has no "." entry, so the search can find nothing at all; that is
    // an empty listing, not a failure.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        // The order of the tests matters: a link to a file lands in files before its reparse
        // attribute is looked at, and the dot entries are dropped before folders are sorted into
        // links and real ones.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) entries.files.push_back(wide_to_utf8(name));
        else if (name == L"." || name == L"..") continue;
        else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entries.links.push_back(wide_to_utf8(name));
        else entries.folders.push_back(wide_to_utf8(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

std::uint64_t file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(utf8_to_wide(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    // The high half is widened before the shift, which would otherwise lose it: high 1 and low 5
    // give 4294967301.
    return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::FILE* open_for_reading(const std::string& path) { return _wfopen(utf8_to_wide(path).c_str(), L"rb"); }

std::FILE* open_for_appending(const std::string& path) { return _wfopen(utf8_to_wide(path).c_str(), L"ab"); }

// The pointer argument selects the overload of platform.h; passing the string itself would call
// this function again.
bool remove_file(const std::string& path) { return veltrap::remove_file(utf8_to_wide(path).c_str()); }

std::FILE* binary_standard_input() {
    // In text mode the runtime would turn CR LF into LF and take a Ctrl-Z as the end of the input.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

bool is_disk_file(std::FILE* stream) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) == FILE_TYPE_DISK;
}

bool file_identity(const std::string& path, FileIdentity& identity) {
    // Whatever the path's spelling (case, 8.3 names, \\?\, links); a folder
    // opens with backup semantics.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // An access of 0 asks neither to read nor to write, which is enough to query the file's
    // information.
    const HANDLE file =
        CreateFileW(utf8_to_wide(path).c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

#else

PathKind path_kind(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return PathKind::missing;
    // stat follows links, so a link to a folder is a folder and a dangling one is missing. Devices
    // and pipes count as files.
    return S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::file;
}

bool list_folder(const std::string& folder, FolderEntries& entries) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = join_path(folder, name);
        struct stat info;
        // An entry can vanish between readdir and lstat; it is then left out and the listing goes
        // on.
        if (lstat(path.c_str(), &info) != 0) continue;
        const bool link = S_ISLNK(info.st_mode);
        // lstat describes the link itself, so path_kind is asked where it leads. A dangling link
        // comes out as missing and enters none of the lists.
        const PathKind kind = link ? path_kind(path) : S_ISDIR(info.st_mode) ? PathKind::folder : PathKind::file;
        if (kind == PathKind::file) entries.files.push_back(name);
        else if (kind == PathKind::folder) (link ? entries.links : entries.folders).push_back(name);
    }
    closedir(dir);
    return true;
}

std::uint64_t file_size(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* open_for_reading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

std::FILE* open_for_appending(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

bool remove_file(const std::string& path) { return veltrap::remove_file(path.c_str()); }

std::FILE* binary_standard_input() { return stdin; }

bool is_disk_file(std::FILE* stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}

bool file_identity(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

#endif

bool file_begins_with(const std::string& path, const std::string& prefix) {
    std::FILE* file = open_for_reading(path);
    if (file == nullptr) return false;
    std::string start(prefix.size(), '\0');
    // A file shorter than the prefix gives a short read and so false; an empty prefix matches
    // whatever file can be opened.
    const bool begins = std::fread(&start[0], 1, start.size(), file) == start.size() && start == prefix;
    std::fclose(file);
    return begins;
}

bool same_file(const std::string& a, const std::string& b) {
    FileIdentity first, second;
    // Both identities must be obtained, so two equal spellings of a path that does not exist still
    // give false.
    return file_identity(a, first) && file_identity(b, second) && first == second;
}

#if defined(_WIN32)

std::string windows_error_text(unsigned long code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    // A message such as "Access is denied." loses its full stop and line end. When no text is
    // found the length is 0 and the number itself is reported.
    return length > 0 ? std::string(text, length) : "Windows error " + std::to_string(code);
}

std::string system_error_text() {
    const DWORD code = GetLastError();
    return code != 0 ? windows_error_text(code) : std::strerror(errno);
}

#else

std::string system_error_text() { return std::strerror(errno); }

#endif

std::string join_path(const std::string& folder, const std::string& name) {
    // A separator put before the name here would turn a relative name into one at the root.
    if (folder.empty()) return name;
    const char last = folder.back();
    // After a colon nothing is added: "C:" and "x" give "C:x", relative to that drive's current
    // folder, while "C:\x" would mean its root.
    if (last == '\\' || last == '/' || last == ':') return folder + name;
#if defined(_WIN32)
    // Keep to the separator the folder's path already uses.
    const bool slashes = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
    // Only a path with forward slashes alone gets another one; a path with both kinds, or with
    // neither, gets a backslash.
    return folder + (slashes ? "/" : "\\") + name;
#else
    return folder + "/" + name;
#endif
}

#if defined(_WIN32)

bool make_folder(const std::string& path) {
    // Creation also fails when the name is taken; path_kind then tells a folder already there,
    // which is success, from a file in the way.
    return CreateDirectoryW(utf8_to_wide(path).c_str(), nullptr) || path_kind(path) == PathKind::folder;
}

bool copy_file(const std::string& from, const std::string& to) {
    // FALSE is the argument for failing if the target exists, so an existing file is replaced.
    return CopyFileW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(), FALSE) != 0;
}

#else

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || path_kind(path) == PathKind::folder; }

bool copy_file(const std::string& from, const std::string& to) {
    std::FILE* in = open_for_reading(from);
    if (in == nullptr) return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[64 * 1024];
    for (std::size_t got; ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = std::fwrite(buffer, 1, got, out) == got;
    // fread returns 0 both at the end and on an error; only ferror tells a full copy from a broken
    // one.
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    // fclose stands before ok so that the output is closed even after a failed write. Its result
    // counts too, because buffered bytes may reach the disk only then.
    return out != nullptr && std::fclose(out) == 0 && ok;
}

#endif

}  // namespace veltrap
