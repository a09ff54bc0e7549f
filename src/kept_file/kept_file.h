// The one way every file a user keeps is written, by the plug-in (its
// export) and by the programs beside it (veltrap-db's OUTPUT, the
// manager's export and ignore list, its settings): never in place, so that
// a write that fails (a full disk) leaves the old file byte for byte. A new
// file is made exclusively beside the file, written, flushed to the disk
// and read back, and only then put in place of the old one in one step. A
// file that is a link (see file_at) is neither written nor replaced.
// Fixed buffers only: the plug-in's export writes through it too.
#ifndef VELTRAP_KEPT_FILE_H
#define VELTRAP_KEPT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace veltrap {

// Room for a path beside which a kept file is written, its new file's
// suffix included.
#if defined(_WIN32)
constexpr std::size_t kKeptPathSize = kMaxPath;
#else
constexpr std::size_t kKeptPathSize = 4096;
#endif

class KeptFile {
public:
    // Why a kept file did not take the old one's place.
    enum class Fault {
        none,
        linked,     // the file there is a link: nothing was written
        no_room,    // no new file could be made beside it
        write,      // the new file could not be written whole, or put on the disk
        read_back,  // the new file did not read back as written
        replace,    // the new file could not be put in place
    };

    // Makes the new file beside path (text: the system's line ends for
    // "\n"), its name with its NUL in at most room bytes.
    KeptFile(const char* path, bool text, std::size_t room = kKeptPathSize);
    ~KeptFile();  // removes the new file unless it was put in place
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // Whether the new file is made and every write so far went in whole.
    bool good() const { return fault_ == Fault::none; }
    Fault fault() const { return fault_; }
    // The system's error number of the failing call (0 when none).
    int error() const { return error_; }
    const char* new_path() const { return newPath_; }

    // The open new file, for a caller that gives it a buffer (setvbuf)
    // before the first write; null when none was made.
    std::FILE* stream() const { return stream_; }

    // Writes size bytes; false once a write has failed.
    bool write(const void* bytes, std::size_t size);

    // Writes size bytes again over the file's first ones (a header whose
    // counts are known only at the end), at most kStartSize and no more
    // than are written; binary files only. False once a write has failed.
    static constexpr std::size_t kStartSize = 64;
    bool write_start(const void* bytes, std::size_t size);

    // Flushes the new file to the disk, closes it and reads it back; true
    // when it holds exactly what was written.
    bool finish();

    // finish, then puts the new file in place of the old one (how:
    // FileMove flags); a missing old file is placed anew. False, with the
    // old file as it was and the new one removed, when any step failed.
    bool keep(unsigned how = 0);

    // finish, then puts the new file where nothing may be (a copy): false,
    // and the new one removed, when something is there or any step failed.
    bool place(unsigned how = 0);

private:
    bool put(const char* bytes, std::size_t size);
    void fail(Fault fault);

    char path_[kKeptPathSize] = {};
    char newPath_[kKeptPathSize] = {};
    std::FILE* stream_ = nullptr;
    bool text_ = false;
    bool placed_ = false;
    bool finished_ = false;
    Fault fault_ = Fault::none;
    int error_ = 0;
    std::uint64_t size_ = 0;
    unsigned char start_[kStartSize] = {};        // the first bytes written, as they are now
    std::uint64_t digest_ = 0xcbf29ce484222325u;  // FNV-1a of the bytes written after them
};

}  // namespace veltrap

#endif
