// What the portable modules need from the system beyond the C library: the
// host executable's path, the lock that makes database writers take turns,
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

namespace veltrap {

constexpr std::size_t kMaxPath = 260;  // MAX_PATH, the terminating NUL included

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
// tool, holds it from before its first read to after its last write. The
// lock is named from the database's full path (case folded on Windows), not
// taken on the file itself, so that it still holds while the tool puts a new
// file in the database's place. Where Windows refuses the name machine-wide,
// the lock is taken in the writer's session alone: the session's writers,
// refused alike, still take turns, and no write is lost to the lock itself.
// Readers never take it.
class WriterLock {
public:
    explicit WriterLock(const char* dbPath);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // False when the lock could not be had within kWriterLockWaitMs.
    bool held() const { return held_; }

private:
    bool held_ = false;
    std::intptr_t handle_ = -1;  // the system's handle of the lock
};

// fopen, retried for up to kSharingRetryMs while another program holds the
// file without sharing it. Null when it cannot be opened.
std::FILE* open_stream(const char* path, const char* mode);

// The file a log block is appended to, open until closed: opened for
// appending only (created when missing), waiting up to kSharingRetryMs while
// another program holds it. Its first append locks it against the appends
// of other processes until it is closed, waiting for them until
// kSharingRetryMs after the open began (at least a moment after it ended),
// so that a writer never waits much longer than the one budget, however
// many of the process's writers wait before it. An appender told that its
// caller keeps every other writer of the file out already (alone) takes no
// lock of its own. What it appends reaches the file whole or not at all: a
// write that fails or is cut short (a full disk) cuts the file back to where
// the first append began, while the lock keeps other appends out (without
// the lock, not had in time, a failed write stays as it fell).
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
    std::uint32_t openedAt_ = 0;    // the millisecond tick when it opened
    std::uint32_t lockWaitMs_ = 0;  // how long from then the lock is waited for
    bool lockTried_ = false;
    bool locked_ = false;  // appends of other processes are kept out
    bool alone_ = false;   // by the caller: no lock is taken
    bool failed_ = false;
    long long appended_ = 0;  // the bytes this appender's whole appends wrote
};

// Renames the file at from to to, where nothing may be: false, and nothing
// moved, when something is there already or the rename fails.
bool place_new_file(const char* from, const char* to);

// Renames the file at from to to in one step, replacing a file already there,
// so that a reader of to finds the old file or the new one, never a mix;
// waits up to kSharingRetryMs while another program holds either file. False
// when it did not happen: both files are then as they were.
bool replace_file(const char* from, const char* to);

// The lock of the process's log writers: held while a log block is composed
// and written, so that blocks of threads never interleave.
class LogWriterLock {
public:
    LogWriterLock();
    ~LogWriterLock();
    LogWriterLock(const LogWriterLock&) = delete;
    LogWriterLock& operator=(const LogWriterLock&) = delete;
};

// 64-bit FNV-1a of text, ASCII letters upper-cased first when foldCase is set:
// what names a path's writer lock.
inline std::uint64_t path_hash(const char* text, bool foldCase) {
    std::uint64_t hash = 14695981039346656037ull;
    for (; *text != '\0'; ++text) {
        char c = *text;
        if (foldCase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

// Writes the 16 lower-case hex digits of value and a NUL into out.
inline void hex16(std::uint64_t value, char (&out)[17]) {
    for (int i = 15; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 0xF];
    out[16] = '\0';
}

}  // namespace veltrap

#endif
