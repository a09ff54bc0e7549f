// Small RAII wrapper for C streams, and the file helpers every module shares
// (defined with the rest of the platform seam, platform_*.cpp). Opens wait a
// moment for a file that another program holds (open_stream).
// The plug-in opens each file for one operation and closes it before the call
// returns; holding the stream in a File makes that hold on every path.
#ifndef VELTRAP_FILE_HANDLE_H
#define VELTRAP_FILE_HANDLE_H

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace veltrap {

class File {
public:
    File() = default;
    File(const char* path, const char* mode) : stream_(path[0] != '\0' ? open_stream(path, mode) : nullptr) {}
    explicit File(std::FILE* stream) : stream_(stream) {}  // takes over an open stream (or none)
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path (never an empty one), closing what was open before; true when it opened.
    bool open(const char* path, const char* mode) {
        close();
        stream_ = path[0] != '\0' ? open_stream(path, mode) : nullptr;
        return stream_ != nullptr;
    }

    // Takes over an open stream (or none), closing what was open before; true when it holds one.
    bool take(std::FILE* stream) {
        close();
        stream_ = stream;
        return stream_ != nullptr;
    }

    explicit operator bool() const { return stream_ != nullptr; }
    std::FILE* get() const { return stream_; }

    // Closes the stream now; true when it was open and closed cleanly.
    bool close() {
        if (stream_ == nullptr) return false;
        const bool ok = std::fclose(stream_) == 0;
        stream_ = nullptr;
        return ok;
    }

private:
    std::FILE* stream_ = nullptr;
};

// True when something exists at path (a file or a folder).
bool file_exists(const char* path);

// Cuts the open stream's file to length bytes; the stream is flushed first.
bool truncate_file(std::FILE* stream, std::int64_t length);

// Seeks to and tells a 64-bit offset: a database may grow past 2 GB, where
// the C library's long (32 bits on Windows) no longer reaches.
bool seek_to(std::FILE* stream, std::int64_t offset, int whence = SEEK_SET);
std::int64_t tell_at(std::FILE* stream);

// Flushes the stream and asks the system to put its file on the disk, so
// that a file about to replace another is whole even after a power cut.
bool flush_to_disk(std::FILE* stream);

}  // namespace veltrap

#endif
