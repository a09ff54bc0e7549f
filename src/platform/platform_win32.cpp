#include "platform/platform.h"
#include "platform/file_handle.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace veltrap {

namespace {

bool is_sharing_violation(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Calls open until it gives a result or fails for another reason than a
// sharing violation (reported by violated), for ms after start at most (one
// call at least).
template <typename Open, typename Violated>
auto retry_sharing(Open open, Violated violated, DWORD start = GetTickCount(), DWORD ms = kSharingRetryMs) {
    for (;;) {
        auto result = open();
        if (result || !violated() || GetTickCount() - start >= ms) return result;
        Sleep(10);
    }
}

SRWLOCK gLogWriters = SRWLOCK_INIT;

// The high half of the offset of the byte that log appenders lock: far past
// any log's data.
constexpr DWORD kFarByteHigh = 0x7FFFFFFF;

// How long a log appender waits for the lock at the least, however long its
// open took: enough for the appends of other processes that got the file
// at the same moment.
constexpr DWORD kLogTurnMs = 50;

// The lock's name lies in the global namespace, which every session of the
// machine shares; without its first kSessionNameAt characters it is the same
// name in the session's own namespace.
constexpr char kLockPrefix[] = "Global\\veltrap-db-";
constexpr std::size_t kSessionNameAt = sizeof "Global\\" - 1;
using LockName = char[sizeof kLockPrefix + 16];

// The lock name of the full path the plug-in learns into, which stays the
// same from call to call: working it out walks every folder of the path
// (under Wine about a millisecond, longer than the learn itself).
struct LockNameCache {
    SRWLOCK guard = SRWLOCK_INIT;
    char path[MAX_PATH] = {};
    LockName name = {};
};
LockNameCache gLockNames;

bool cached_lock_name(const char* dbPath, LockName& name) {
    AcquireSRWLockShared(&gLockNames.guard);
    const bool found = gLockNames.name[0] != '\0' && std::strcmp(gLockNames.path, dbPath) == 0;
    if (found) std::memcpy(name, gLockNames.name, sizeof name);
    ReleaseSRWLockShared(&gLockNames.guard);
    return found;
}

void cache_lock_name(const char* dbPath, const LockName& name) {
    if (std::strlen(dbPath) >= sizeof gLockNames.path) return;
    AcquireSRWLockExclusive(&gLockNames.guard);
    std::strcpy(gLockNames.path, dbPath);
    std::memcpy(gLockNames.name, name, sizeof name);
    ReleaseSRWLockExclusive(&gLockNames.guard);
}

// The mutex's name: the prefix and a hash of the upper-cased long full path,
// so that every spelling of the path names one lock. The hash is taken over
// the path in UTF-8, worked out from the path in the process's code page: the
// plug-in (in the host's ANSI code page) and veltrap-db (in UTF-8) name one
// lock for a path outside ASCII too. False when the path is too long to work out.
bool lock_name(const char* dbPath, LockName& name) {
    if (cached_lock_name(dbPath, name)) return true;
    wchar_t given[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, dbPath, -1, given, MAX_PATH) == 0) return false;
    wchar_t fullPath[MAX_PATH];
    const DWORD length = GetFullPathNameW(given, MAX_PATH, fullPath, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    // Short 8.3 names made long.
    wchar_t longPath[MAX_PATH];
    const DWORD longLength = GetLongPathNameW(fullPath, longPath, MAX_PATH);
    const bool madeLong = longLength > 0 && longLength < MAX_PATH;
    // Upper case beyond ASCII too, as Windows compares file names.
    wchar_t upper[MAX_PATH];
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, madeLong ? longPath : fullPath, -1, upper, MAX_PATH) == 0)
        return false;
    char utf8[3 * MAX_PATH];
    if (WideCharToMultiByte(CP_UTF8, 0, upper, -1, utf8, sizeof utf8, nullptr, nullptr) == 0) return false;
    char hex[17];
    hex16(path_hash(utf8, true), hex);
    std::memcpy(name, kLockPrefix, sizeof kLockPrefix - 1);
    std::memcpy(name + sizeof kLockPrefix - 1, hex, sizeof hex);
    // Kept only when the path is already full (a relative one names another
    // file once the working folder changes) and the file was there to be
    // made long (a missing one gives the name as it was spelt).
    if (madeLong && std::wcscmp(fullPath, given) == 0) cache_lock_name(dbPath, name);
    return true;
}

// What a writer does with the lock: wait for it and release it. The system
// counts neither right as writing to a mutex, so that a mutex made by a
// process of higher integrity (an elevated host) lets them through too.
constexpr DWORD kTakeTurns = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// A security descriptor whose DACL lets everyone take turns and nothing more,
// in fixed buffers. Without it a mutex gets its maker's default DACL, which
// keeps out the writers of every other user.
struct EveryoneTakesTurns {
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
    alignas(DWORD) BYTE everyone[SECURITY_MAX_SID_SIZE];
    alignas(DWORD) BYTE dacl[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
};

bool build(EveryoneTakesTurns& security) {
    DWORD sidSize = sizeof security.everyone;
    const auto dacl = reinterpret_cast<PACL>(security.dacl);
    if (!CreateWellKnownSid(WinWorldSid, nullptr, security.everyone, &sidSize) ||
        !InitializeAcl(dacl, sizeof security.dacl, ACL_REVISION) ||
        !AddAccessAllowedAce(dacl, ACL_REVISION, kTakeTurns, security.everyone) ||
        !InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security.descriptor, TRUE, dacl, FALSE))
        return false;
    security.attributes = {sizeof security.attributes, &security.descriptor, FALSE};
    return true;
}

// The writer mutex of name, made when no process has it yet. In the global
// namespace, so that the writers of every session and every user take turns:
// the host keeps its database beside its executable, which users logged in
// at once (fast user switching, Remote Desktop) and a host run as a service
// share. When the global namespace refuses it (the name held by another kind
// of object or by a mutex whose DACL keeps this user out, a process kept out
// of the global namespace), in the session's own namespace, so that the lock
// itself never costs a learn: the writers of the session, refused alike,
// still take turns. Null when neither opens.
HANDLE open_writer_mutex(const LockName& name) {
    EveryoneTakesTurns security;
    SECURITY_ATTRIBUTES* const attributes = build(security) ? &security.attributes : nullptr;
    // Only the rights a writer uses: CreateMutexA asks for every right, which a
    // mutex made by another user's writer does not grant.
    const HANDLE mutex = CreateMutexExA(attributes, name, 0, kTakeTurns);
    return mutex != nullptr ? mutex : CreateMutexExA(attributes, name + kSessionNameAt, 0, kTakeTurns);
}

}  // namespace

bool host_executable_path(char* out, std::size_t size) {
    const DWORD length = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
    // A path that filled the buffer may have been cut short.
    return length > 0 && length < size;
}

bool file_exists(const char* path) { return _access(path, 0) == 0; }

bool truncate_file(std::FILE* stream, std::int64_t length) {
    if (std::fflush(stream) != 0) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    LARGE_INTEGER at;
    at.QuadPart = length;
    return file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool seek_to(std::FILE* stream, std::int64_t offset, int whence) { return _fseeki64(stream, offset, whence) == 0; }

std::int64_t tell_at(std::FILE* stream) { return _ftelli64(stream); }

bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0; }

// A named mutex rather than a lock on the file: the database tool replaces
// the file by renaming a new one over it, and a lock taken on the old file
// would not stop a writer that opens the new one. A mutex whose holder dies
// is given to the next waiter (WAIT_ABANDONED), so a killed writer never
// blocks the others; Wine keeps named mutexes in its server, shared by every
// process of the prefix.
WriterLock::WriterLock(const char* dbPath) {
    LockName name;
    if (!lock_name(dbPath, name)) return;
    const HANDLE mutex = open_writer_mutex(name);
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

// Append access and no write-data access, so that every write goes to the
// end of the file as it is at that moment, in one step; reading the
// attributes gives the size.
LogAppender::LogAppender(const char* path) {
    if (path[0] == '\0') return;
    const DWORD began = GetTickCount();
    const HANDLE file = retry_sharing(
        [&] {
            // Read-data access too, which Windows asks of a handle that locks
            // a range (Wine does not).
            const HANDLE h = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
            return h != INVALID_HANDLE_VALUE ? h : nullptr;
        },
        [] { return is_sharing_violation(GetLastError()); });
    if (file == nullptr) return;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    openedAt_ = GetTickCount();
    const DWORD openWait = openedAt_ - began;
    lockWaitMs_ = openWait + kLogTurnMs < kSharingRetryMs ? kSharingRetryMs - openWait : kLogTurnMs;
}

void LogAppender::close() {
    if (handle_ == -1) return;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED farByte{};
    farByte.OffsetHigh = kFarByteHigh;
    if (locked_) UnlockFileEx(file, 0, 1, 0, &farByte);
    CloseHandle(file);
    handle_ = -1;
}

bool LogAppender::append(const void* bytes, std::size_t size) {
    if (handle_ == -1 || failed_) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    // Wine appends by asking for the file's size and writing there, so the
    // appends of two processes can land on the same bytes; and a write cut
    // short can be cut back only while no other append can follow it. A lock
    // on a byte no log reaches makes the appenders take turns. Windows's
    // appends need none to stay apart: a lock not had in time leaves the
    // writes as they are there, only without the cut-back.
    if (!lockTried_) {
        lockTried_ = true;
        OVERLAPPED farByte{};
        farByte.OffsetHigh = kFarByteHigh;
        locked_ = retry_sharing(
            [&] { return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &farByte) != 0; },
            [] { return is_sharing_violation(GetLastError()); }, openedAt_, lockWaitMs_);
        LARGE_INTEGER length;
        if (locked_ && GetFileSizeEx(file, &length)) start_ = length.QuadPart;
    }
    DWORD written = 0;
    if (WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size) {
        appended_ += written;
        return true;
    }
    failed_ = true;
    // Cut back only when the file ends where this appender's bytes end: a
    // process that gave up waiting for the lock may have appended behind them.
    LARGE_INTEGER now;
    const bool ownEnd = GetFileSizeEx(file, &now) && now.QuadPart == start_ + appended_ + written;
    // The cut goes through a second handle of the same file, opened for
    // writing: an append-only handle cannot set the file's end, and one with
    // write access would no longer append in one step.
    if (start_ >= 0 && ownEnd) {
        const HANDLE cutter = ReOpenFile(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
        if (cutter != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER length;
            length.QuadPart = start_;
            if (SetFilePointerEx(cutter, length, nullptr, FILE_BEGIN)) SetEndOfFile(cutter);
            CloseHandle(cutter);
        }
    }
    return false;
}

bool place_new_file(const char* from, const char* to) {
    return MoveFileExA(from, to, 0) != 0;  // without MOVEFILE_REPLACE_EXISTING
}

bool replace_file(const char* from, const char* to) {
    // Windows refuses to replace a file that another program has open with
    // access denied as often as with a sharing violation: both are waited out.
    // A folder or a read-only file at to is refused the same way, and fails
    // once the wait is over.
    return retry_sharing([&] { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; },
                         [] {
                             const DWORD error = GetLastError();
                             return is_sharing_violation(error) || error == ERROR_ACCESS_DENIED;
                         });
}

LogWriterLock::LogWriterLock() { AcquireSRWLockExclusive(&gLogWriters); }
LogWriterLock::~LogWriterLock() { ReleaseSRWLockExclusive(&gLogWriters); }

}  // namespace veltrap
