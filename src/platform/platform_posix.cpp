#include "platform/platform.h"
#include "platform/file_handle.h"
#include "platform/text_mode.h"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace veltrap {

namespace {

std::mutex gLogWriters;

// The one rule, told from the open file: a plain file with one hard link
// (the open refused a symbolic link).
bool open_file_is_own(int fd) {
    struct stat status{};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

std::uint32_t tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The one retry loop: calls attempt until it succeeds, or fails for another
// reason than another holder (held), or wait ms have passed since start
// (one call at least), a millisecond apart.
template <typename Attempt, typename Held>
bool retry_while_held(Attempt attempt, Held held, std::uint32_t start, unsigned wait) {
    for (;;) {
        if (attempt()) return true;
        if (!held() || tick_ms() - start >= wait) return false;
        usleep(1000);
    }
}

}  // namespace

// A write lock (an open file description's own, F_OFD_SETLK) on the lock
// file beside the database, the database's path with ".lock" appended: such
// a lock holds between open file descriptions, so between threads as between
// processes, only a descriptor open for writing can take it, and the system
// drops it when its holder dies. The lock file is made with the permissions
// of the database (read and write for each class that may write it) and its
// owner where this process may give it one, so that only an account that
// can write the database can hold the lock. A lock file rather than a lock
// on the database: the database tool replaces the database by renaming a new
// file over it.
WriterLock::WriterLock(const char* dbPath) {
    const std::string lockPath = std::string(dbPath) + names::kLockSuffix;
    struct stat db{};
    const bool dbThere = stat(dbPath, &db) == 0;
    mode_t mode = 0666;
    if (dbThere) {
        mode = 0;
        if (db.st_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
        if (db.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
        if (db.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    }
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
        // Made here: the umask is not the database's to narrow, and the owner is its.
        if (dbThere) {
            const int given = fchmod(fd, mode) | fchown(fd, db.st_uid, db.st_gid);
            (void)given;  // an owner this process may not give leaves the file this process's
        }
    } else if (errno == EEXIST) {
        fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0 && errno == ELOOP) linked_ = true;
    if (fd < 0) return;
    if (!open_file_is_own(fd)) {
        close(fd);
        linked_ = true;
        return;
    }
    opened_ = true;
    struct flock byte{};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 0;
    byte.l_len = 1;
    if (!retry_while_held([&] { return fcntl(fd, F_OFD_SETLK, &byte) == 0; },
                          [] { return errno == EAGAIN || errno == EACCES; }, tick_ms(), kWriterLockWaitMs)) {
        close(fd);
        return;
    }
    handle_ = fd;
    held_ = true;
}

WriterLock::~WriterLock() {
    if (held_) close(static_cast<int>(handle_));  // closing the descriptor lets go of the lock
}

#if defined(VELTRAP_FAKE_HOST_EXECUTABLE_PATH)
// The sanitizer tests' build, whose host is wherever the test says
// (tests/native/native_platform.h).
namespace {

char gHostExecutablePath[4096] = {};

}  // namespace

namespace native {

void set_host_executable_path(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof gHostExecutablePath) {
        gHostExecutablePath[0] = '\0';
        return;
    }
    std::memcpy(gHostExecutablePath, path, length + 1);
}

}  // namespace native
#endif

// Like GetModuleFileNameA: fails when the path is unknown or does not fit.
bool host_executable_path(char* out, std::size_t size) {
#if defined(VELTRAP_FAKE_HOST_EXECUTABLE_PATH)
    const std::size_t length = std::strlen(gHostExecutablePath);
    if (length == 0 || length >= size) return false;
    std::memcpy(out, gHostExecutablePath, length + 1);
#else
    const ssize_t length = readlink("/proc/self/exe", out, size);
    if (length <= 0 || static_cast<std::size_t>(length) >= size) return false;
    out[length] = '\0';
#endif
    return true;
}

bool file_exists(const char* path) { return access(path, F_OK) == 0; }

bool truncate_file(std::FILE* stream, std::int64_t length) {
    return std::fflush(stream) == 0 && ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
}

bool seek_to(std::FILE* stream, std::int64_t offset, int whence) {
    return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t tell_at(std::FILE* stream) { return static_cast<std::int64_t>(ftello(stream)); }

bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0; }

namespace {

// A file read as a Windows text stream reads it (text_mode.h). It can be
// rewound, not positioned elsewhere.
struct TextReader {
    explicit TextReader(std::FILE* f) : file(f), reader(f, buffer, sizeof buffer) {}
    std::FILE* file;
    char buffer[4096];
    TextModeReader reader;
};

ssize_t text_read(void* cookie, char* out, std::size_t size) {
    TextReader& r = *static_cast<TextReader*>(cookie);
    std::size_t given = 0;
    for (int c; given < size && (c = r.reader.get()) != EOF;) out[given++] = static_cast<char>(c);
    return given == 0 && r.reader.failed() ? -1 : static_cast<ssize_t>(given);
}

int text_seek(void* cookie, off64_t* position, int whence) {
    TextReader& r = *static_cast<TextReader*>(cookie);
    if (whence != SEEK_SET || *position != 0 || !r.reader.rewind()) return -1;
    return 0;
}

int text_close(void* cookie) {
    TextReader* r = static_cast<TextReader*>(cookie);
    const int result = std::fclose(r->file);
    delete r;
    return result;
}

std::FILE* open_text_for_reading(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    auto* reader = new TextReader(file);
    std::FILE* stream = fopencookie(reader, "r", cookie_io_functions_t{text_read, nullptr, text_seek, text_close});
    if (stream == nullptr) text_close(reader);
    return stream;
}

}  // namespace

// "rt" opens the file as Windows opens it for text reading; every other mode
// is fopen's own (without a 't', text and binary are the same here).
std::FILE* open_stream(const char* path, const char* mode) {
    if (std::strcmp(mode, "rt") == 0) return open_text_for_reading(path);
    return std::fopen(path, mode);
}

// O_APPEND makes every write one step at the end of the file; the flock on
// the log itself keeps other processes' appends out while a write cut short
// is cut back.
LogAppender::LogAppender(const char* path, bool alone) : alone_(alone) {
    if (path[0] == '\0') return;
    // O_NOFOLLOW: a symbolic link at the name is never opened, nor made to
    // make the file it leads to.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (!open_file_is_own(fd)) {
        ::close(fd);
        return;
    }
    handle_ = fd;
    openedAt_ = tick_ms();
}

void LogAppender::close() {
    if (handle_ == -1) return;
    ::close(static_cast<int>(handle_));  // lets go of the lock too
    handle_ = -1;
}

bool LogAppender::append(const void* bytes, std::size_t size) {
    if (handle_ == -1 || failed_) return false;
    const int fd = static_cast<int>(handle_);
    if (!lockTried_ && !alone_) {
        lockTried_ = true;
        locked_ = retry_while_held([&] { return flock(fd, LOCK_EX | LOCK_NB) == 0; }, [] { return true; }, openedAt_,
                                   kSharingRetryMs);
    }
    const ssize_t written = write(fd, bytes, size);
    if (written >= 0 && static_cast<std::size_t>(written) == size) {
        appended_ += written;
        return true;
    }
    failed_ = true;
    // While no other append can come between, the file ends with this
    // appender's bytes; without the lock, another process that gave up
    // waiting for it may have appended behind them: nothing is cut.
    struct stat now{};
    if (!(locked_ || alone_) || fstat(fd, &now) != 0) return false;
    const long long start = now.st_size - appended_ - (written > 0 ? written : 0);
    if (start >= 0) {
        const int cut = ftruncate(fd, static_cast<off_t>(start));
        (void)cut;  // a cut that fails leaves the file as the write left it
    }
    return false;
}

// O_EXCL fails wherever the name exists, a link too.
std::FILE* create_exclusively(const char* path, bool text, bool& taken) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return nullptr;
    std::FILE* const stream = fdopen(fd, text ? "w" : "wb");
    if (stream != nullptr) return stream;
    ::close(fd);
    unlink(path);
    return nullptr;
}

std::uint32_t random_word() {
    std::uint32_t random = 0;
    if (getentropy(&random, sizeof random) != 0) random = tick_ms() ^ (static_cast<std::uint32_t>(getpid()) << 12);
    return random;
}

FileAt file_at(const char* path) {
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return FileAt::missing;
        struct stat status{};
        return errno == ELOOP && lstat(path, &status) == 0 && S_ISLNK(status.st_mode) ? FileAt::linked : FileAt::other;
    }
    struct stat status{};
    const FileAt found = fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ? FileAt::other
                         : status.st_nlink != 1                             ? FileAt::linked
                                                                            : FileAt::own;
    ::close(fd);
    return found;
}

std::FILE* open_unlinked_for_update(const char* path) {
    const int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* const stream = open_file_is_own(fd) ? fdopen(fd, "r+b") : nullptr;
    if (stream == nullptr) ::close(fd);
    return stream;
}

bool remove_file(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

namespace {

// Syncs the folder that holds path, where its new name lives.
void sync_folder_of(const char* path) {
    const std::string to = path;
    const std::string::size_type slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool place_new_file(const char* from, const char* to, unsigned how) {
    // link fails when to exists; rename would replace it. Once linked the
    // file is in place, whether or not its old name could be removed.
    if (link(from, to) != 0) return false;
    unlink(from);
    if ((how & kMoveDurable) != 0) sync_folder_of(to);
    return true;
}

bool replace_file(const char* from, const char* to, unsigned how) {
    if (std::rename(from, to) != 0) return false;
    if ((how & kMoveDurable) != 0) sync_folder_of(to);
    return true;
}

LogWriterLock::LogWriterLock() { gLogWriters.lock(); }
LogWriterLock::~LogWriterLock() { gLogWriters.unlock(); }

}  // namespace veltrap
