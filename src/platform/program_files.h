// The file system as the programs beside the plug-in (the stand-in host,
// veltrap-db, the mail reader) ask it. Paths are UTF-8; on Windows they are
// opened with the wide API, so that any file name the user types works,
// whatever the ANSI code page. Files are moved by the moves of platform.h.
#ifndef VELTRAP_PLATFORM_PROGRAM_FILES_H
#define VELTRAP_PLATFORM_PROGRAM_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "platform/wide_text.h"
#endif

namespace veltrap {

enum class PathKind { missing, file, folder };

PathKind path_kind(const std::string& path);

// What a folder holds directly, unsorted.
struct FolderEntries {
    std::vector<std::string> files;
    std::vector<std::string> folders;  // without "." and ".."
    // Entries that lead to a folder elsewhere: symbolic links, junctions and
    // other reparse points (a link to a file is among the files).
    std::vector<std::string> links;
};

// False when the folder cannot be listed.
bool list_folder(const std::string& folder, FolderEntries& entries);

// The size of a file in bytes; 0 when it cannot be told.
std::uint64_t file_size(const std::string& path);

// Opens a file for reading in binary mode; nullptr with errno set on failure.
std::FILE* open_for_reading(const std::string& path);

// Opens a file for appending in binary mode, creating it when missing;
// nullptr with errno set on failure.
std::FILE* open_for_appending(const std::string& path);

// remove_file of platform.h (a read-only file too, never a link) for a
// UTF-8 path.
bool remove_file(const std::string& path);

// The standard input, switched to binary mode.
std::FILE* binary_standard_input();

// False when the stream is no disk file: on Windows a file named NUL, CON,
// AUX, PRN, COM1 to COM9 or LPT1 to LPT9, with any extension, opens the
// device of that name instead.
bool is_disk_file(std::FILE* stream);

// A file or folder as the system knows it, whatever the path's spelling:
// the volume and the file's index on it, or the device and the inode.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && index == other.index; }
    bool operator<(const FileIdentity& other) const {
        return volume != other.volume ? volume < other.volume : index < other.index;
    }
};

// The identity of what path names (a link is followed); false when it
// cannot be told.
bool file_identity(const std::string& path, FileIdentity& identity);

// Whether the two paths name one file that exists: the files themselves are
// compared (file_identity), not the spellings.
bool same_file(const std::string& a, const std::string& b);

// Whether the file at path exists and its first bytes are prefix.
bool file_begins_with(const std::string& path, const std::string& prefix);

// The path with a separator between it and the name (none added when the
// path already ends in one), using the separator the path already uses.
std::string join_path(const std::string& folder, const std::string& name);

// Makes the folder at path, in a folder that exists; true when a folder is
// there afterwards, also one that was there already.
bool make_folder(const std::string& path);

// Why the last system call failed, in the system's words (access denied,
// no space left on the device, ...): on Windows its error code's message,
// and where no code is set (elsewhere always) the C library's for errno. To
// be asked right after the failure.
std::string system_error_text();

#if defined(_WIN32)
// The system's words for a Windows error code, without the line end and
// full stop its messages end with.
std::string windows_error_text(unsigned long code);
#endif

// Copies the file at from to to, replacing a file there; false when that
// fails. For the benchmark and the tests, not for the plug-in's files.
bool copy_file(const std::string& from, const std::string& to);


}  // namespace veltrap

#endif
