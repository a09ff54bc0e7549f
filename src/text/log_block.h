// A block of lines for one of the plug-in's text logs, composed in the
// process's one log buffer and appended to its file in one write, so that the
// blocks of threads and processes writing at the same time never interleave.
// Lines end with "\n", which becomes CR LF on Windows as a text stream would
// write it. A block longer than the buffer goes out in buffer-sized writes,
// still whole against the process's other writers.
#ifndef VELTRAP_LOG_BLOCK_H
#define VELTRAP_LOG_BLOCK_H

#include <cstddef>

#include "platform/platform.h"

namespace veltrap {

class LogBlock {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // Holds the process's log writer lock until destroyed.
    explicit LogBlock(const char* path) : path_(path) {}
    LogBlock(const LogBlock&) = delete;
    LogBlock& operator=(const LogBlock&) = delete;

    // Nothing is added once a part of the block could not be written.
    void add(const char* text);
    void add(const char* bytes, std::size_t size);

    // Appends what was composed to the file; false when it, or an earlier
    // part of a long block, could not be written.
    bool commit();

private:
    bool write_out();

    LogWriterLock lock_;
    const char* path_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

}  // namespace veltrap

#endif
