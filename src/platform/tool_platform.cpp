/*
 * Gives the tool its system services, with Windows or POSIX calls chosen at compile time and a
 * shared part for interrupts. Three process-wide atomics link that part: a live ChangeInPlace
 * makes the handler wait, the handler notes that an interrupt came meanwhile, and made() records
 * the change. A waited interrupt is not raised again here, so the caller has to ask
 * interrupt_waited() once the change is finished or undone.
 */
#include "platform/tool_platform.h"

#include "platform/file_handle.h"
#include "platform/platform.h"
#include "platform/program_files.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include "platform/wide_text.h"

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

namespace {

// What an interrupt does now; written by the tool, read by the handler.
enum InterruptState : int { kEndAtOnce, kWait };
std::atomic<int> gInterruptState{kEndAtOnce};
// Once true, this and gDatabaseChanged stay true for the rest of the run.
std::atomic<bool> gInterruptWaited{false};
std::atomic<bool> gDatabaseChanged{false};

// Both texts are arrays, not pointers, so that sizeof in on_interrupt gives their length.
constexpr char kNothingChanged[] = "veltrap-db: interrupted; nothing was changed\n";
constexpr char kChanged[] = "veltrap-db: interrupted after the change was made; nothing more was done\n";

// An interrupt as veltrap-db takes it: it waits while a change is put in
// place, and otherwise ends the tool at once, saying whether the database
// was changed.
veltrap::OnInterrupt on_interrupt(const char** text, std::size_t* length) {
    if (gInterruptState.load() == kWait) {
        gInterruptWaited = true;
        return veltrap::OnInterrupt::go_on;
    }
    const bool changed = gDatabaseChanged.load();
    *text = changed ? kChanged : kNothingChanged;
    *length = (changed ? sizeof kChanged : sizeof kNothingChanged) - 1;
    return veltrap::OnInterrupt::end_now;
}

}  // namespace

// The state is one value, not a count: with two objects alive, the end of either lets interrupts
// end the tool again.
ChangeInPlace::ChangeInPlace() { gInterruptState = kWait; }
ChangeInPlace::~ChangeInPlace() { gInterruptState = kEndAtOnce; }
void ChangeInPlace::made() { gDatabaseChanged = true; }
bool interrupt_waited() { return gInterruptWaited.load(); }
bool database_changed() { return gDatabaseChanged.load(); }

#if defined(_WIN32)

bool writes_utf8() { return GetACP() == CP_UTF8; }

void use_binary_standard_input() { _setmode(_fileno(stdin), _O_BINARY); }

std::FILE* open_scratch_file() {
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    // On success the length leaves out the NUL; a value of the buffer's size or more means the
    // path did not fit.
    if (length == 0 || length >= sizeof folder) return nullptr;
    for (int attempt = 0; attempt < 8; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "veltrap-%08x", static_cast<unsigned>(veltrap::random_word()));
        const std::string path = std::string(folder) + name;
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return nullptr;
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
        // Until a descriptor owns the handle, the handle must be closed itself; afterwards _close
        // or fclose closes both.
        if (descriptor < 0) {
            CloseHandle(file);
            return nullptr;
        }
        std::FILE* const stream = _fdopen(descriptor, "w+b");
        if (stream == nullptr) _close(descriptor);
        return stream;
    }
    return nullptr;
}

bool is_read_only(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // count as read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::string utf8_path(const std::string& path) { return veltrap::ansi_to_utf8(path); }

bool copy_file_attributes(const std::string& from, std::FILE* to) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD attributes = GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const DWORD kept = attributes & kKept;
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    // Attributes of 0 would also mean no change, so a file with none of the kept ones gets
    // FILE_ATTRIBUTE_NORMAL instead.
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(to)));
    return std::fflush(to) == 0 && SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

#else

bool writes_utf8() { return true; }

void use_binary_standard_input() {}

std::FILE* open_scratch_file() { return std::tmpfile(); }

bool is_read_only(const std::string& path) {
    struct stat file;
    // 0444 & 0222 is 0, so read-only; 0464 leaves 0020, the group's write bit, so not.
    return stat(path.c_str(), &file) == 0 && (file.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string utf8_path(const std::string& path) { return path; }

bool copy_file_attributes(const std::string& from, std::FILE* to) {
    struct stat old, made;
    const int fd = fileno(to);
    if (stat(from.c_str(), &old) != 0 || fstat(fd, &made) != 0) return false;
    // Only the owner's own user may hand a file to another owner; a file
    // that already has the right owner needs nothing. Set on the descriptor,
    // so that they reach the file written, whatever its name leads to now.
    const bool owner = (made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                       fchown(fd, old.st_uid, old.st_gid) == 0;
    // The mode comes after the owner because a change of owner can clear the set-user-ID and
    // set-group-ID bits. It is set even when fchown failed, though the result is then false. The
    // mask drops the file type: 0100644 becomes 0644.
    return fchmod(fd, old.st_mode & 07777) == 0 && owner;
}

#endif

void catch_signals() { veltrap::catch_interrupts(&on_interrupt); }

bool same_file(const std::string& a, const std::string& b) { return veltrap::same_file(utf8_path(a), utf8_path(b)); }

bool remove_file(const std::string& path) { return veltrap::remove_file(path.c_str()); }

}  // namespace dbtool
