#include "platform/platform.h"
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace veltrap {

namespace {

std::mutex gLogWriters;

unsigned elapsed_ms(const timespec& since) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned>((now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000);
}

std::uint32_t tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

// flock on a file of the temporary folder named from the database's full
// path: flock holds between open file descriptions, so between threads as
// between processes, and the system drops it when its holder dies.
WriterLock::WriterLock(const char* dbPath) {
    char resolved[PATH_MAX];
    std::string fullPath = realpath(dbPath, resolved) != nullptr ? resolved : dbPath;
    if (!fullPath.empty() && fullPath[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) fullPath = std::string(cwd) + "/" + fullPath;
    }
    char hex[17];
    hex16(path_hash(fullPath.c_str(), false), hex);
    const char* folder = std::getenv("TMPDIR");
    const std::string lockPath = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                                 "/veltrap-db-" + hex + ".lock";

    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (elapsed_ms(start) >= kWriterLockWaitMs) {
            close(fd);
            return;
        }
        usleep(1000);
    }
    handle_ = fd;
    held_ = true;
}

WriterLock::~WriterLock() {
    if (held_) close(static_cast<int>(handle_));  // closing the descriptor lets go of the lock
}

#if !defined(VELTRAP_FAKE_HOST_EXECUTABLE_PATH)
bool host_executable_path(char* out, std::size_t size) {
    const ssize_t length = readlink("/proc/self/exe", out, size);
    if (length <= 0 || static_cast<std::size_t>(length) >= size) return false;
    out[length] = '\0';
    return true;
}
#endif

bool file_exists(const char* path) { return access(path, F_OK) == 0; }

bool truncate_file(std::FILE* stream, std::int64_t length) {
    return std::fflush(stream) == 0 && ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
}

bool seek_to(std::FILE* stream, std::int64_t offset, int whence) {
    return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t tell_at(std::FILE* stream) { return static_cast<std::int64_t>(ftello(stream)); }

bool flush_to_disk(std::FILE* stream) { return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0; }

std::FILE* open_stream(const char* path, const char* mode) { return std::fopen(path, mode); }

// O_APPEND makes every write one step at the end of the file; the flock on
// the log itself keeps other processes' appends out while a write cut short
// is cut back.
LogAppender::LogAppender(const char* path) {
    if (path[0] == '\0') return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    handle_ = fd;
    openedAt_ = tick_ms();
    lockWaitMs_ = kSharingRetryMs;
}

void LogAppender::close() {
    if (handle_ == -1) return;
    ::close(static_cast<int>(handle_));  // lets go of the lock too
    handle_ = -1;
}

bool LogAppender::append(const void* bytes, std::size_t size) {
    if (handle_ == -1 || failed_) return false;
    const int fd = static_cast<int>(handle_);
    if (!lockTried_) {
        lockTried_ = true;
        while (!(locked_ = flock(fd, LOCK_EX | LOCK_NB) == 0) && tick_ms() - openedAt_ < lockWaitMs_) usleep(1000);
        struct stat status{};
        if (locked_ && fstat(fd, &status) == 0) start_ = status.st_size;
    }
    const ssize_t written = write(fd, bytes, size);
    if (written >= 0 && static_cast<std::size_t>(written) == size) {
        appended_ += written;
        return true;
    }
    failed_ = true;
    // Only where the file ends with this appender's bytes: another process
    // that gave up waiting for the lock may have appended behind them.
    struct stat now{};
    const bool ownEnd =
        fstat(fd, &now) == 0 && now.st_size == start_ + appended_ + (written > 0 ? written : 0);
    if (start_ >= 0 && ownEnd) {
        const int cut = ftruncate(fd, static_cast<off_t>(start_));
        (void)cut;  // a cut that fails leaves the file as the write left it
    }
    return false;
}

bool place_new_file(const char* from, const char* to) {
    // link fails when to exists; rename would replace it.
    return link(from, to) == 0 && unlink(from) == 0;
}

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

LogWriterLock::LogWriterLock() { gLogWriters.lock(); }
LogWriterLock::~LogWriterLock() { gLogWriters.unlock(); }

}  // namespace veltrap
