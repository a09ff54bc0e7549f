#include "platform/platform.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace veltrap {

namespace {

bool is_sharing_violation(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Calls open until it gives a result or fails for another reason than a
// sharing violation (reported by violated), for at most kSharingRetryMs.
template <typename Open, typename Violated>
auto retry_sharing(Open open, Violated violated) {
    const DWORD start = GetTickCount();
    for (;;) {
        auto result = open();
        if (result || !violated() || GetTickCount() - start >= kSharingRetryMs) return result;
        Sleep(10);
    }
}

SRWLOCK gLogWriters = SRWLOCK_INIT;

}  // namespace

bool host_executable_path(char* out, std::size_t size) {
    const DWORD length = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
    // A path that filled the buffer may have been cut short.
    return length > 0 && length < size;
}

bool file_exists(const char* path) { return _access(path, 0) == 0; }

bool truncate_file(std::FILE* stream, long length) {
    return std::fflush(stream) == 0 && _chsize(_fileno(stream), length) == 0;
}

bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0; }

// A named mutex rather than a lock on the file: the database tool replaces
// the file by renaming a new one over it, and a lock taken on the old file
// would not stop a writer that opens the new one. A mutex whose holder dies
// is given to the next waiter (WAIT_ABANDONED), so a killed writer never
// blocks the others; Wine keeps named mutexes in its server, shared by every
// process of the prefix.
WriterLock::WriterLock(const char* dbPath) {
    char fullPath[MAX_PATH];
    const DWORD length = GetFullPathNameA(dbPath, sizeof fullPath, fullPath, nullptr);
    if (length == 0 || length >= sizeof fullPath) return;
    // One name however the path is spelt: short 8.3 names made long.
    char longPath[MAX_PATH];
    const DWORD longLength = GetLongPathNameA(fullPath, longPath, sizeof longPath);
    const char* nameSource = longLength > 0 && longLength < sizeof longPath ? longPath : fullPath;
    char hex[17];
    hex16(path_hash(nameSource, true), hex);
    char name[sizeof "veltrap-db-" + 16];
    std::memcpy(name, "veltrap-db-", sizeof "veltrap-db-" - 1);
    std::memcpy(name + sizeof "veltrap-db-" - 1, hex, sizeof hex);

    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex, kWriterLockWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    held_ = true;
}

WriterLock::~WriterLock() {
    if (!held_) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

std::FILE* open_stream(const char* path, const char* mode) {
    // The C runtime keeps the system's error of a failed open in _doserrno.
    return retry_sharing(
        [&] {
            _doserrno = 0;
            return std::fopen(path, mode);
        },
        [] { return is_sharing_violation(static_cast<DWORD>(_doserrno)); });
}

bool append_to_file(const char* path, const void* bytes, std::size_t size) {
    // Append access alone: every write goes to the end of the file as it is
    // at that moment, in one step.
    const HANDLE file = retry_sharing(
        [&] {
            const HANDLE h = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            return h != INVALID_HANDLE_VALUE ? h : nullptr;
        },
        [] { return is_sharing_violation(GetLastError()); });
    if (file == nullptr) return false;
    // Wine appends by asking for the file's size and writing there, so the
    // appends of two processes can land on the same bytes. A lock on a byte
    // no log reaches makes them take turns; Windows itself needs none, and a
    // lock not had within kSharingRetryMs leaves the write as it would be there.
    OVERLAPPED farByte{};
    farByte.OffsetHigh = 0x7FFFFFFF;
    const bool locked = retry_sharing(
        [&] { return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &farByte) != 0; },
        [] { return is_sharing_violation(GetLastError()); });
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    if (locked) UnlockFileEx(file, 0, 1, 0, &farByte);
    return CloseHandle(file) && ok;
}

LogWriterLock::LogWriterLock() { AcquireSRWLockExclusive(&gLogWriters); }
LogWriterLock::~LogWriterLock() { ReleaseSRWLockExclusive(&gLogWriters); }

}  // namespace veltrap
