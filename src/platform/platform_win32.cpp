#include "platform/platform.h"
#include "platform/file_handle.h"
#include "platform/lock_acl.h"
#include "platform/lock_file_security.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace veltrap {

namespace {

bool is_sharing_violation(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

void pause_a_moment() { Sleep(10); }

// The one retry loop: calls open until it gives a result or fails for
// another reason than a sharing violation (reported by violated), for wait
// ms at most (one call at least), calling pause between the tries.
template <typename Open, typename Violated, typename Pause = void (*)()>
auto retry_sharing(Open open, Violated violated, Pause pause = pause_a_moment, DWORD wait = kSharingRetryMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        auto result = open();
        if (result || !violated() || GetTickCount() - start >= wait) return result;
        pause();
    }
}

SRWLOCK gLogWriters = SRWLOCK_INIT;

// The writer lock's file lies beside the database: the database's path with
// ".lock" appended. Room for a path the "\\?\" prefix lets past MAX_PATH, with the suffix.
using LockPath = wchar_t[4 + MAX_PATH + sizeof names::kLockSuffix];

// The lock file of the path the plug-in learns into, which stays the same
// from call to call: working it out walks every folder of the path (under
// Wine about a millisecond, longer than the learn itself).
struct LockPathCache {
    SRWLOCK guard = SRWLOCK_INIT;
    char path[MAX_PATH] = {};
    LockPath lockPath = {};
};
LockPathCache gLockPaths;

bool cached_lock_path(const char* dbPath, LockPath& lockPath) {
    AcquireSRWLockShared(&gLockPaths.guard);
    const bool found = gLockPaths.lockPath[0] != L'\0' && std::strcmp(gLockPaths.path, dbPath) == 0;
    if (found) std::memcpy(lockPath, gLockPaths.lockPath, sizeof lockPath);
    ReleaseSRWLockShared(&gLockPaths.guard);
    return found;
}

void cache_lock_path(const char* dbPath, const LockPath& lockPath) {
    if (std::strlen(dbPath) >= sizeof gLockPaths.path) return;
    AcquireSRWLockExclusive(&gLockPaths.guard);
    std::strcpy(gLockPaths.path, dbPath);
    std::memcpy(gLockPaths.lockPath, lockPath, sizeof lockPath);
    ReleaseSRWLockExclusive(&gLockPaths.guard);
}

// The lock file's path: the long full path of the database (in the process's
// code page, so that the plug-in in the host's ANSI code page and veltrap-db
// in UTF-8 name one file) with ".lock" appended, so that every spelling of
// the database's path names one lock file; with the "\\?\" prefix when it
// is longer than MAX_PATH. False when the path is too long to work out.
bool lock_path(const char* dbPath, LockPath& lockPath) {
    if (cached_lock_path(dbPath, lockPath)) return true;
    wchar_t given[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, dbPath, -1, given, MAX_PATH) == 0) return false;
    wchar_t fullPath[MAX_PATH];
    const DWORD length = GetFullPathNameW(given, MAX_PATH, fullPath, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    // Short 8.3 names made long: "VELTRA~1.DAT.lock" would be another file.
    wchar_t* const at = lockPath + 4;
    const DWORD longLength = GetLongPathNameW(fullPath, at, MAX_PATH);
    const bool madeLong = longLength > 0 && longLength < MAX_PATH;
    if (!madeLong) std::wcscpy(at, fullPath);
    const std::size_t end = std::wcslen(at);
    for (std::size_t i = 0; i < sizeof names::kLockSuffix; ++i)
        at[end + i] = static_cast<wchar_t>(names::kLockSuffix[i]);
    if (std::wcslen(at) < MAX_PATH) {
        std::wmemmove(lockPath, at, std::wcslen(at) + 1);
    } else {
        std::wmemcpy(lockPath, L"\\\\?\\", 4);
    }
    // Kept only when the path is already full (a relative one names another
    // file once the working folder changes) and the file was there to be
    // made long (a missing one gives the name as it was spelt).
    if (madeLong && std::wcscmp(fullPath, given) == 0) cache_lock_path(dbPath, lockPath);
    return true;
}

// The writer lock is the lock file itself, opened for writing and shared for
// reading only: while a writer has it open, the open of every other writer
// fails with a sharing violation. Write-data access is all it asks, which
// only an account that may write the database has (see
// create_lock_file); a link is never followed.
constexpr DWORD kLockAccess = FILE_WRITE_DATA;
constexpr DWORD kLockShare = FILE_SHARE_READ;
constexpr DWORD kLockFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// The permission list of the file open at file, in its security
// descriptor, which security is given to free with LocalFree. Null when it
// cannot be read or is none at all (everyone may do everything: there is
// nothing to narrow).
PACL dacl_of(HANDLE file, PSECURITY_DESCRIPTOR& security) {
    PACL dacl = nullptr;
    security = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &security) != ERROR_SUCCESS) {
        security = nullptr;
        return nullptr;
    }
    return dacl;
}

// Narrows the list of the lock file just made, open at file, to what is
// made from the list it inherited from the folder.
void narrow_inherited_dacl(HANDLE file) {
    PSECURITY_DESCRIPTOR security = nullptr;
    SECURITY_DESCRIPTOR descriptor;
    if (lock_file_descriptor(dacl_of(file, security), descriptor))
        SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &descriptor);
    if (security != nullptr) LocalFree(security);
}

// Makes the lock file, open as a writer holds it (the call's error is left
// as the system's last error). Only an account that may write the database
// may open it: its permission list is made from the database's own (see
// lock_file_descriptor). A database not there yet (the first start) has it
// made from the list the lock file inherits from the folder, which the
// database made next inherits as well.
HANDLE create_lock_file(const LockPath& lockPath) {
    LockPath dbPath;
    std::wcscpy(dbPath, lockPath);
    dbPath[std::wcslen(dbPath) - (sizeof names::kLockSuffix - 1)] = L'\0';
    PSECURITY_DESCRIPTOR security = nullptr;
    SECURITY_DESCRIPTOR descriptor;
    bool given = false;
    const HANDLE db = CreateFileW(dbPath, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool dbMissing = db == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND;
    if (db != INVALID_HANDLE_VALUE) {
        given = lock_file_descriptor(dacl_of(db, security), descriptor);
        CloseHandle(db);
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    // The maker of a file may read and change its list through the handle.
    const DWORD access = kLockAccess | (dbMissing ? READ_CONTROL | WRITE_DAC : 0);
    HANDLE file = CreateFileW(lockPath, access, kLockShare, given ? &attributes : nullptr, CREATE_NEW, kLockFlags,
                              nullptr);
    DWORD error = GetLastError();
    if (security != nullptr) LocalFree(security);
    if (file == INVALID_HANDLE_VALUE && dbMissing && error == ERROR_ACCESS_DENIED) {
        // Not given the list's rights after all: made as a writer opens it.
        file = CreateFileW(lockPath, kLockAccess, kLockShare, nullptr, CREATE_NEW, kLockFlags, nullptr);
        error = GetLastError();
    } else if (file != INVALID_HANDLE_VALUE && dbMissing) {
        narrow_inherited_dacl(file);
    }
    SetLastError(error);
    return file;
}

}  // namespace

// The list is made in place. A list that would shut out this process itself
// is not given: a host that Windows keeps in the user's VirtualStore reads
// the database's list in Program Files, which lets it only read, while its
// writes go to its copy in the VirtualStore; its lock file, made there too,
// then inherits the VirtualStore folder's list, as the copy of the database
// does.
bool lock_file_descriptor(PACL dacl, SECURITY_DESCRIPTOR& descriptor) {
    if (dacl == nullptr) return false;
    auto* const bytes = reinterpret_cast<unsigned char*>(dacl);
    if (derive_lock_dacl(bytes, dacl->AclSize, bytes, dacl->AclSize) == 0) return false;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    // Asked of the list with the token this thread opens files with, and
    // that token's owner as the file's (an access check needs an owner).
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token))
        return false;
    alignas(TOKEN_OWNER) unsigned char owner[sizeof(TOKEN_OWNER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    HANDLE asThread = nullptr;
    bool letIn = false;
    if (GetTokenInformation(token, TokenOwner, owner, sizeof owner, &size) &&
        DuplicateToken(token, SecurityImpersonation, &asThread)) {
        const PSID sid = reinterpret_cast<TOKEN_OWNER*>(owner)->Owner;
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        PRIVILEGE_SET privileges;
        DWORD privilegesSize = sizeof privileges, granted = 0;
        BOOL allowed = FALSE;
        letIn = SetSecurityDescriptorOwner(&descriptor, sid, FALSE) &&
                SetSecurityDescriptorGroup(&descriptor, sid, FALSE) &&
                AccessCheck(&descriptor, asThread, kLockAccess | SYNCHRONIZE, &mapping, &privileges, &privilegesSize, &granted,
                            &allowed) &&
                allowed;
        CloseHandle(asThread);
    }
    CloseHandle(token);
    // The file gets its owner and group as it would without a descriptor.
    SetSecurityDescriptorOwner(&descriptor, nullptr, FALSE);
    SetSecurityDescriptorGroup(&descriptor, nullptr, FALSE);
    return letIn;
}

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

namespace {

// How many hard links the file has; 0 when that cannot be had. Not through
// GetFileInformationByHandle, which also asks for the volume's serial
// number: under Wine a call to another process, longer than a learn.
DWORD link_count(HANDLE file) {
    FILE_STANDARD_INFO standard;
    return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) && !standard.Directory
               ? standard.NumberOfLinks
               : 0;
}

// Room for a full path in UTF-16 as the system gives it, its "\\?\UNC\"
// prefix included; the plug-in's paths are never longer than MAX_PATH.
constexpr DWORD kWidePath = MAX_PATH + 8;

// The path without the "\\?\" prefix the system puts before a name it gives
// ("\\?\UNC\server" as "\\server").
wchar_t* without_prefix(wchar_t* path) {
    if (std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        path[6] = L'\\';
        return path + 6;
    }
    return std::wcsncmp(path, L"\\\\?\\", 4) == 0 ? path + 4 : path;
}

bool same_text(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength) {
    return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// The volume and index of the folder at path; false when it cannot be opened.
bool folder_identity(const wchar_t* path, DWORD& volume, ULONGLONG& index) {
    const HANDLE folder = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool told = GetFileInformationByHandle(folder, &info) != 0;
    CloseHandle(folder);
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return told;
}

// Whether the folders named a and b (of the given lengths) are one folder
// by their identity (a folder reached through a link or by another drive's
// name is the same folder). Out of line, as the next one: the rare ways,
// whose buffers the stack of a learn does not hold otherwise.
[[gnu::noinline]] bool same_folder_identity(const wchar_t* a, std::size_t aLength, const wchar_t* b,
                                            std::size_t bLength) {
    if (aLength + 2 > kWidePath || bLength + 2 > kWidePath) return false;
    wchar_t one[kWidePath + 1], other[kWidePath + 1];
    std::wmemcpy(one, a, aLength);
    std::wmemcpy(other, b, bLength);
    // "C:" alone names the drive's working folder; "C:\\" its root.
    one[aLength] = other[bLength] = L'\\';
    one[aLength + 1] = other[bLength + 1] = L'\0';
    DWORD volumeA = 0, volumeB = 0;
    ULONGLONG indexA = 0, indexB = 0;
    return folder_identity(one, volumeA, indexA) && folder_identity(other, volumeB, indexB) && volumeA == volumeB &&
           indexA == indexB;
}

// Whether the long name of the file at full (a short 8.3 name is the same
// file's other name) ends in leaf.
[[gnu::noinline]] bool long_name_ends_in(const wchar_t* full, const wchar_t* leaf) {
    wchar_t longName[kWidePath];
    const DWORD longLength = GetLongPathNameW(full, longName, kWidePath);
    const wchar_t* const slash = longLength > 0 && longLength < kWidePath ? std::wcsrchr(longName, L'\\') : nullptr;
    return slash != nullptr && same_text(slash + 1, std::wcslen(slash + 1), leaf, std::wcslen(leaf));
}

// Whether the file open at file is the one path names itself, not one a link
// at path leads to: the system's name for the open file is path's name, in
// path's folder. Windows opens a symbolic link as itself when asked to (and
// it is then a reparse point); Wine opens what a Unix symbolic link leads to
// whatever it is asked, and only the open file's name tells.
bool reached_by_its_name(HANDLE file, const wchar_t* path) {
    wchar_t full[kWidePath], opened[kWidePath];
    wchar_t* givenLeaf = nullptr;
    const DWORD fullLength = GetFullPathNameW(path, kWidePath, full, &givenLeaf);
    const DWORD openedLength = GetFinalPathNameByHandleW(file, opened, kWidePath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (fullLength == 0 || fullLength >= kWidePath || givenLeaf == nullptr || openedLength == 0 ||
        openedLength >= kWidePath)
        return false;
    const wchar_t* const name = without_prefix(opened);
    const wchar_t* const nameSlash = std::wcsrchr(name, L'\\');
    if (nameSlash == nullptr) return false;
    const wchar_t* const nameLeaf = nameSlash + 1;
    if (!same_text(givenLeaf, std::wcslen(givenLeaf), nameLeaf, std::wcslen(nameLeaf)) &&
        !long_name_ends_in(full, nameLeaf))
        return false;
    const std::size_t givenFolder = static_cast<std::size_t>(givenLeaf - 1 - full);
    const std::size_t nameFolder = static_cast<std::size_t>(nameSlash - name);
    return same_text(full, givenFolder, name, nameFolder) || same_folder_identity(full, givenFolder, name, nameFolder);
}

// The one rule, told from the open file: a plain file (no reparse point, no
// folder) with one hard link, reached by its own name.
FileAt judge_open_file(HANDLE file, const wchar_t* path) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) return FileAt::other;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileAt::linked;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileAt::other;
    if (link_count(file) != 1 || !reached_by_its_name(file, path)) return FileAt::linked;
    return FileAt::own;
}

// Opens path itself, a reparse point as such rather than what it leads to.
HANDLE open_not_following(const wchar_t* path, DWORD access) {
    const HANDLE file = retry_sharing(
        [&] {
            const HANDLE h = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            return h != INVALID_HANDLE_VALUE ? h : nullptr;
        },
        [] { return is_sharing_violation(GetLastError()); });
    return file != nullptr ? file : INVALID_HANDLE_VALUE;
}

// The file at path opened as itself with access, kept only when it is its
// own; what else is there goes to found.
HANDLE open_own(const wchar_t* path, DWORD access, FileAt& found) {
    const HANDLE file = open_not_following(path, access);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileAt::missing : FileAt::other;
        return file;
    }
    found = judge_open_file(file, path);
    if (found == FileAt::own) return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

HANDLE open_own(const char* path, DWORD access, FileAt& found) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) {
        found = FileAt::other;
        return INVALID_HANDLE_VALUE;
    }
    return open_own(wide, access, found);
}

bool open_file_is_own(HANDLE file, const wchar_t* path) { return judge_open_file(file, path) == FileAt::own; }

bool open_file_is_own(HANDLE file, const char* path) {
    wchar_t wide[MAX_PATH];
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) != 0 && open_file_is_own(file, wide);
}

}  // namespace


// A lock file rather than a lock on the database itself: the database tool
// replaces the database by renaming a new file over it, and a lock taken on
// the old file would not stop a writer that opens the new one. A lock on a
// file rather than a named object: no other account can take its name
// first, and only one that can open the file for writing can hold it. The
// system closes the handles of a writer that dies, so a killed writer never
// blocks the others; Wine keeps the handles' sharing in its server, shared
// by every process of the prefix. Windows gives no wait with a time limit
// for a file held without sharing: the writer tries again every
// millisecond. The open is the lock: one call to the system (a round trip
// to the server under Wine) fewer than opening the file and then locking a
// byte of it.
WriterLock::WriterLock(const char* dbPath) {
    LockPath path;
    if (!lock_path(dbPath, path)) return;
    DWORD error = 0;
    bool madeMeanwhile = false;
    const HANDLE file = retry_sharing(
        [&]() -> HANDLE {
            HANDLE f = CreateFileW(path, kLockAccess, kLockShare, nullptr, OPEN_EXISTING, kLockFlags, nullptr);
            error = GetLastError();
            // A lock file that is not its own is not the lock: a writer that
            // held it would hold whatever a link there leads to.
            if (f != INVALID_HANDLE_VALUE && !open_file_is_own(f, path)) {
                CloseHandle(f);
                linked_ = true;
                opened_ = false;
                return nullptr;
            }
            if (f == INVALID_HANDLE_VALUE && error == ERROR_FILE_NOT_FOUND) {
                f = create_lock_file(path);
                error = GetLastError();
            }
            if (f != INVALID_HANDLE_VALUE) return f;
            // Made by another writer between the two opens: opened next time round.
            madeMeanwhile = error == ERROR_FILE_EXISTS;
            if (madeMeanwhile || is_sharing_violation(error)) opened_ = true;  // there, and held by another writer
            return nullptr;
        },
        [&] { return !linked_ && (madeMeanwhile || is_sharing_violation(error)); },
        [&] {
            if (!madeMeanwhile) Sleep(1);
        },
        kWriterLockWaitMs);
    if (file == nullptr) return;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    opened_ = held_ = true;
}

// Closing the handle, its only one, lets go of the lock.
WriterLock::~WriterLock() {
    if (held_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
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

namespace {

// Whether a thread of this process holds the log writer lock; if so, it
// waits until that thread lets go, which it does once it has closed its file.
bool waited_for_process_writer() {
    if (TryAcquireSRWLockShared(&gLogWriters)) {
        ReleaseSRWLockShared(&gLogWriters);
        return false;
    }
    AcquireSRWLockShared(&gLogWriters);
    ReleaseSRWLockShared(&gLogWriters);
    return true;
}

}  // namespace

// The log opened for writing and shared for reading only: while the handle
// is open no other appender, in this process or another, has the file, so
// the appends take turns with no lock call of their own (under Wine one round
// trip to its server fewer), each lands at the end of the file, and a write
// cut short can be cut back. An appender that finds the file taken by another
// thread of the process waits for that thread's block, then tries again at
// once; one that finds it taken by another program tries again every
// millisecond, until kSharingRetryMs after it began. Whether the caller keeps
// the other writers out already (alone) makes no difference here.
LogAppender::LogAppender(const char* path, bool alone) : alone_(alone) {
    if (path[0] == '\0') return;
    constexpr DWORD kAccess = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    // A log that is there is opened as itself and kept only when it is its
    // own (no link leads its block elsewhere); a missing one is made anew,
    // which never follows a link either. One made or taken away between the
    // two opens is opened next time round.
    bool linked = false;
    const HANDLE file = retry_sharing(
        [&] {
            HANDLE h = CreateFileA(path, kAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                if (open_file_is_own(h, path)) return h;
                CloseHandle(h);
                linked = true;
                return HANDLE{nullptr};
            }
            if (GetLastError() != ERROR_FILE_NOT_FOUND) return HANDLE{nullptr};
            h = CreateFileA(path, kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) return h;
            if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_SHARING_VIOLATION);
            return HANDLE{nullptr};
        },
        [&] { return !linked && is_sharing_violation(GetLastError()); },
        [] {
            if (!waited_for_process_writer()) Sleep(1);
        });
    if (file == nullptr) return;
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file, end, nullptr, FILE_END)) {
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

void LogAppender::close() {
    if (handle_ == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool LogAppender::append(const void* bytes, std::size_t size) {
    if (handle_ == -1 || failed_) return false;
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    DWORD written = 0;
    if (WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size) {
        appended_ += written;
        return true;
    }
    failed_ = true;
    // No other append can have come between, so the file ends with this
    // appender's bytes, and the size tells where the first append began.
    LARGE_INTEGER now;
    if (!GetFileSizeEx(file, &now)) return false;
    LARGE_INTEGER start;
    start.QuadPart = now.QuadPart - appended_ - written;
    if (start.QuadPart >= 0 && SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    return false;
}

// CREATE_NEW fails wherever the name exists, and never follows a link.
std::FILE* create_exclusively(const char* path, bool text, bool& taken) {
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder at the name is refused with access denied.
        taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
        return nullptr;
    }
    taken = false;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), text ? _O_TEXT : _O_BINARY);
    std::FILE* const stream = fd != -1 ? _fdopen(fd, text ? "wt" : "wb") : nullptr;
    if (stream != nullptr) return stream;
    if (fd != -1) {
        _close(fd);
    } else {
        CloseHandle(file);
    }
    DeleteFileA(path);
    return nullptr;
}

std::uint32_t random_word() {
    ULONG random = 0;
    if (!RtlGenRandom(&random, sizeof random)) random = GetTickCount() ^ (GetCurrentThreadId() << 12);
    return random;
}

FileAt file_at(const char* path) {
    FileAt found = FileAt::missing;
    const HANDLE file = open_own(path, FILE_READ_ATTRIBUTES, found);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return found;
}

// A file that is not its own is never opened for writing at all: a symbolic
// link is opened as itself (a file without data, whose header cannot be
// read), and anything else judged before it is given back.
std::FILE* open_unlinked_for_update(const char* path) {
    FileAt found = FileAt::missing;
    const HANDLE file = open_own(path, GENERIC_READ | GENERIC_WRITE, found);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
    std::FILE* const stream = fd != -1 ? _fdopen(fd, "r+b") : nullptr;
    if (stream == nullptr) {
        if (fd != -1) _close(fd); else CloseHandle(file);
    }
    return stream;
}

namespace {

// Clears or sets the read-only mark of the file open at file, through its handle.
bool mark_read_only(HANDLE file, bool readOnly) {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
    const DWORD attributes = readOnly ? basic.FileAttributes | FILE_ATTRIBUTE_READONLY
                                      : basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    FILE_BASIC_INFO changed{};  // times of 0 are left as they are
    changed.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &changed, sizeof changed) != 0;
}

// Lifts the read-only mark of the file at path, when it is its own and has
// one, through the file as opened: true when it was lifted (and is to be put
// back should the move fail).
template <typename Char>
bool lift_read_only(const Char* path) {
    FileAt found = FileAt::missing;
    const HANDLE file = open_own(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, found);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO basic;
    const bool lifted = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
                        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 && mark_read_only(file, false);
    CloseHandle(file);
    return lifted;
}

template <typename Char>
void put_back_read_only(const Char* path) {
    FileAt found = FileAt::missing;
    const HANDLE file = open_own(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, found);
    if (file == INVALID_HANDLE_VALUE) return;
    mark_read_only(file, true);
    CloseHandle(file);
}

}  // namespace

namespace {

BOOL delete_file(const char* path) { return DeleteFileA(path); }
BOOL delete_file(const wchar_t* path) { return DeleteFileW(path); }

// A link is not removed: Wine's delete of a Unix symbolic link deletes the
// file it leads to.
template <typename Char>
bool remove_file_at(const Char* path) {
    FileAt found = FileAt::missing;
    const HANDLE file = open_own(path, FILE_READ_ATTRIBUTES, found);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (found == FileAt::missing) return true;
    if (found == FileAt::linked) return false;
    const bool lifted = lift_read_only(path);
    if (delete_file(path) != 0) return true;
    const DWORD error = GetLastError();
    if (lifted) put_back_read_only(path);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

bool remove_file(const char* path) { return remove_file_at(path); }
bool remove_file(const wchar_t* path) { return remove_file_at(path); }

namespace {

// The file calls of the moves, for paths in the ANSI code page and in UTF-16.
BOOL move_file(const char* from, const char* to, DWORD flags) { return MoveFileExA(from, to, flags); }
BOOL move_file(const wchar_t* from, const wchar_t* to, DWORD flags) { return MoveFileExW(from, to, flags); }

DWORD move_flags(unsigned how) { return (how & kMoveDurable) != 0 ? MOVEFILE_WRITE_THROUGH : 0; }

template <typename Char>
bool place_new_file_at(const Char* from, const Char* to, unsigned how) {
    return move_file(from, to, move_flags(how)) != 0;  // without MOVEFILE_REPLACE_EXISTING
}

template <typename Char>
bool replace_file_at(const Char* from, const Char* to, unsigned how) {
    // Only the mark of the file about to be replaced is lifted, through the
    // file itself: never that of a file a link at to leads to.
    const bool readOnly = (how & kMoveOverReadOnly) != 0 && lift_read_only(to);
    // Windows refuses to replace a file that another program has open with
    // access denied as often as with a sharing violation: both are waited out.
    // A folder or a read-only file at to is refused the same way, and fails
    // once the wait is over.
    const bool moved =
        retry_sharing([&] { return move_file(from, to, MOVEFILE_REPLACE_EXISTING | move_flags(how)) != 0; },
                      [] {
                          const DWORD error = GetLastError();
                          return is_sharing_violation(error) || error == ERROR_ACCESS_DENIED;
                      });
    if (!moved && readOnly) put_back_read_only(to);
    return moved;
}

}  // namespace

bool place_new_file(const char* from, const char* to, unsigned how) { return place_new_file_at(from, to, how); }
bool place_new_file(const wchar_t* from, const wchar_t* to, unsigned how) { return place_new_file_at(from, to, how); }
bool replace_file(const char* from, const char* to, unsigned how) { return replace_file_at(from, to, how); }
bool replace_file(const wchar_t* from, const wchar_t* to, unsigned how) { return replace_file_at(from, to, how); }

LogWriterLock::LogWriterLock() { AcquireSRWLockExclusive(&gLogWriters); }
LogWriterLock::~LogWriterLock() { ReleaseSRWLockExclusive(&gLogWriters); }

}  // namespace veltrap
