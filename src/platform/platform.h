// What the portable modules need from the system beyond the C library: the
// line end of text files, the host executable's path, the lock that makes database writers take turns,
// files opened past a moment's sharing violation, appends that reach their
// file whole or not at all, a file put in another's place in one step, a
// lock for the process's own log writers, and the file helpers of
// file_handle.h.
// platform_win32.cpp is the plug-in's; platform_posix.cpp stands in for it in
// the native builds (whose sanitizer tests put a settable path in place of
// the executable's).
#ifndef VELTRAP_PLATFORM_H
#define VELTRAP_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "names/names.h"

namespace veltrap {

constexpr std::size_t kMaxPath = 260;  // MAX_PATH, the terminating NUL included

// Whether a text file's lines end with CR LF, as a text stream writes "\n"
// on Windows, or with "\n" alone.
#if defined(_WIN32)
constexpr bool kCrlfLineEnds = true;
#else
constexpr bool kCrlfLineEnds = false;
#endif

// Full path of the process's main executable, NUL-terminated; false when it
// cannot be had or does not fit in size bytes.
bool host_executable_path(char* out, std::size_t size);

// How long a writer waits for the database lock, and how long an open waits
// for another program to let go of a file, before the call gives up as if
// the file could not be opened. The host is never held longer.
constexpr unsigned kWriterLockWaitMs = 2000;
constexpr unsigned kSharingRetryMs = 1000;

// The one-writer-at-a-time lock of the database at a path, across threads and
// processes, and on Windows across sessions and users too (the host's data
// folder, beside its executable, is shared by every user logged in at once):
// every counting into the database, and every rewrite of it by the database
// tool, holds it from before its first read to after its last write. It is
// the lock file beside the database (its path with ".lock" appended, made
// when missing and never followed through a link): on Windows that file
// opened for writing and not shared for writing, natively a lock on its
// first byte. Not the database itself, so that it still holds while the tool
// puts a new file in the database's place; and no named object, whose name
// any account could take first. Only an account that can open the lock file
// for writing can hold it: a lock file being made gets, on Windows, a
// permission list that lets in only those the database's lets write it
// (platform/lock_acl.h), natively the database's permissions. Every
// spelling of the database's path names one lock file. Readers never take
// it.
class WriterLock {
public:
    explicit WriterLock(const char* dbPath);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // False when the lock could not be had within kWriterLockWaitMs.
    bool held() const { return held_; }
    // False when the lock file could not be opened for another reason than
    // another writer holding it (a folder that cannot be written, say): no
    // other writer is to blame then.
    bool lock_file_opened() const { return opened_; }
    // The lock file is a link (see file_at), which is never taken for the
    // lock: the lock is not had then, and its file counts as not opened.
    bool lock_file_linked() const { return linked_; }

private:
    bool held_ = false;
    bool opened_ = false;
    bool linked_ = false;
    std::intptr_t handle_ = -1;  // the system's handle of the lock
};

// fopen, retried for up to kSharingRetryMs while another program holds the
// file without sharing it. Null when it cannot be opened.
std::FILE* open_stream(const char* path, const char* mode);

// The file a log block is appended to, open until closed: opened for
// appending (created when missing), waiting up to kSharingRetryMs while
// another program holds it; never a file that is not its own (see file_at),
// which is not opened at all, as a file that cannot be. While it is open the appends of the file's other
// writers, in this process or another, are kept out: on Windows the file is
// opened shared for reading only; natively its first append locks it,
// waiting for the others until kSharingRetryMs after the open began, unless
// the caller keeps every other writer of the file out already (alone). What
// it appends reaches the file whole or not at all: a write that fails or is
// cut short (a full disk) cuts the file back to where the first append
// began (natively, without the lock had in time, a failed write stays as it
// fell).
class LogAppender {
public:
    explicit LogAppender(const char* path, bool alone = false);  // an empty path opens nothing
    ~LogAppender() { close(); }
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;

    bool opened() const { return handle_ != -1; }

    // Appends size bytes in one write. False when not open, or when this or
    // an earlier append failed: everything appended is then gone again, unless
    // another process appended behind it meanwhile (a lock not had in time),
    // whose bytes are never cut away.
    bool append(const void* bytes, std::size_t size);

    // Lets go of the lock and closes the file.
    void close();

private:
    std::intptr_t handle_ = -1;  // the system's handle of the open file
    // Natively: when it opened, and whether its lock was tried and had.
    std::uint32_t openedAt_ = 0;
    bool lockTried_ = false;
    bool locked_ = false;  // appends of other processes are kept out
    bool alone_ = false;   // by the caller: no lock is taken
    bool failed_ = false;
    long long appended_ = 0;  // the bytes this appender's whole appends wrote
};

// Creates the file at path exclusively, as a stream for writing: null when
// anything is there already (taken is then set), a link among them, or when
// it cannot be made.
std::FILE* create_exclusively(const char* path, bool text, bool& taken);

// 32 bits from the system's random source.
std::uint32_t random_word();

// Makes a file that no one else has had a hand in, beside path, for a writer
// to fill before it takes path's place: named path, ".new" and up to eight
// random hex digits (as many as size leaves room for), so that no other
// program can guess the name and have a link waiting there; and created
// exclusively, so that a name where anything already is (a file, a folder,
// a link) is never opened but passed over for another. Open for writing, as a
// text stream when text is set, else a binary one; its name goes to newPath.
// Null when no such file could be made (nothing is left behind then).
std::FILE* create_new_beside(const char* path, char* newPath, std::size_t size, bool text);

// create_exclusively at exactly path.
inline std::FILE* create_new_file(const char* path, bool text) {
    bool taken = false;
    return create_exclusively(path, text, taken);
}


// The one rule for links, which the plug-in, veltrap-db and the manager all
// keep: a file of theirs (the database, its backup, the export, the ignore
// list, both logs, a lock file) is written, replaced or given other
// attributes only when it is its own: a plain file with one hard link,
// reached by its name itself. A symbolic link or other reparse point, and a
// file with more than one hard link, are linked: a write would change, or a
// replace cut off, a file that is reached by another name too. It is told
// from the file as opened there, never from the name alone: on Windows the
// file opened as itself (a reparse point not followed), its attributes, its
// link count and the name the system gives the open file (Wine opens what a
// Unix symbolic link leads to whatever it is asked: the name it gives that
// file is another's); natively a symbolic link refused by the open and the
// link count of the open file.
enum class FileAt {
    missing,  // nothing at the name
    own,      // a plain file of its own
    linked,   // a link, or one of several hard links
    other,    // something that cannot be opened to tell (a folder, a file held or denied)
};
FileAt file_at(const char* path);

// Removes the file at path, a read-only one too (its mark lifted through
// the file itself, and put back should the removal fail). A link is not
// removed (false), nor is the mark of what it leads to touched: Wine's
// delete of a Unix symbolic link deletes the file it leads to. True when
// nothing is at path afterwards.
bool remove_file(const char* path);
#if defined(_WIN32)
bool remove_file(const wchar_t* path);  // the same for a path in UTF-16
#endif

// Whether file_at finds a link at path.
inline bool is_linked(const char* path) { return file_at(path) == FileAt::linked; }

// Opens the database at path for binary update, waiting like open_stream:
// null when it cannot be opened, and when it is not its own (see file_at).
std::FILE* open_unlinked_for_update(const char* path);

// The name of a new file beside path (see create_new_beside) with the
// random digits taken from random; false when not even ".new" fits in size.
inline bool new_name_beside(const char* path, char* out, std::size_t size, std::uint32_t random) {
    constexpr auto& kSuffix = names::kNewFileSuffix;
    std::size_t length = 0;
    while (path[length] != '\0') ++length;
    if (length + sizeof kSuffix > size) return false;
    for (std::size_t i = 0; i < length; ++i) out[i] = path[i];
    for (std::size_t i = 0; i < sizeof kSuffix; ++i) out[length + i] = kSuffix[i];
    std::size_t digits = size - length - sizeof kSuffix;
    if (digits > 8) digits = 8;
    char* const at = out + length + sizeof kSuffix - 1;
    for (std::size_t i = 0; i < digits; ++i, random >>= 4) at[i] = "0123456789abcdef"[random & 0xF];
    at[digits] = '\0';
    return true;
}

inline std::FILE* create_new_beside(const char* path, char* newPath, std::size_t size, bool text) {
    // A name taken by a file left behind, or one planted, is passed over for
    // the next; a few tries are plenty.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!new_name_beside(path, newPath, size, random_word())) return nullptr;
        bool taken = false;
        std::FILE* const stream = create_exclusively(newPath, text, taken);
        if (stream != nullptr || !taken) return stream;
    }
    return nullptr;
}

// What a caller of place_new_file and replace_file asks for beyond the move.
enum FileMove : unsigned {
    // The move is on the disk when the call returns (Windows: written
    // through; elsewhere the folder that holds the new name is synced).
    kMoveDurable = 1u,
    // A file at to marked read-only is replaced too (on Windows the mark is
    // lifted for the move, and put back when the move fails).
    kMoveOverReadOnly = 2u,
};

// Renames the file at from to to, where nothing may be: false, and nothing
// moved, when something is there already or the rename fails. how: FileMove
// flags.
bool place_new_file(const char* from, const char* to, unsigned how = 0);

// Renames the file at from to to in one step, replacing a file already there,
// so that a reader of to finds the old file or the new one, never a mix;
// waits up to kSharingRetryMs while another program holds either file. False
// when it did not happen: both files are then as they were. how: FileMove
// flags.
bool replace_file(const char* from, const char* to, unsigned how = 0);

#if defined(_WIN32)
// The same for paths in UTF-16, for a program that takes any file name.
bool place_new_file(const wchar_t* from, const wchar_t* to, unsigned how = 0);
bool replace_file(const wchar_t* from, const wchar_t* to, unsigned how = 0);
#endif

// The lock of the process's log writers: held while a log block is composed
// and written, so that blocks of threads never interleave.
class LogWriterLock {
public:
    LogWriterLock();
    ~LogWriterLock();
    LogWriterLock(const LogWriterLock&) = delete;
    LogWriterLock& operator=(const LogWriterLock&) = delete;
};

}  // namespace veltrap

#endif
