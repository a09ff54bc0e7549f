// A block of lines for one of the plug-in's text logs, composed in the
// process's one log buffer and appended to its file in one write, so that the
// blocks of threads and processes writing at the same time never interleave.
// Lines end with "\n", which becomes CR LF on Windows as a text stream would
// write it. A block longer than the buffer goes out in buffer-sized writes,
// still whole against the process's other writers. The file is opened, with
// its wait for another program that holds it, before the process's log
// writer lock is taken, so that the writers of the process wait for such a
// file side by side; a block that cannot be written whole is not written.
#ifndef VELTRAP_LOG_BLOCK_H
#define VELTRAP_LOG_BLOCK_H

#include <cstddef>

#include "platform/platform.h"

namespace veltrap {

// The bytes a character, or a text, takes in a log file: a line end as the file has it.
constexpr std::size_t size_in_log(char c) { return kCrlfLineEnds && c == '\n' ? 2 : 1; }
constexpr std::size_t size_in_log(const char* text) {
    std::size_t size = 0;
    for (; *text != '\0'; ++text) size += size_in_log(*text);
    return size;
}

class LogBlock {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // Opens the log at path (an empty path opens nothing), then holds the
    // process's log writer lock until destroyed. alone: the caller keeps
    // every other process's writers of the log out (LogAppender).
    explicit LogBlock(const char* path, bool alone = false) : file_(path, alone), ok_(file_.opened()) {}
    // Closed while the lock is still held, so that the process's next writer
    // finds the file's lock against other processes let go.
    ~LogBlock() { file_.close(); }
    LogBlock(const LogBlock&) = delete;
    LogBlock& operator=(const LogBlock&) = delete;

    // False when the log could not be opened; nothing is then written.
    bool opened() const { return file_.opened(); }

    // Nothing is added once a part of the block could not be written.
    void add(const char* text);
    void add(const char* bytes, std::size_t size);

    // Adds text as far as the block stays within limit bytes in its file, a
    // line end whole or not at all; false when text had to be cut. Reads text
    // no further than the limit.
    bool add_within(const char* text, std::size_t limit);

    // The bytes the block takes in its file so far.
    std::size_t size() const { return sent_ + used_; }

    // Appends what was composed to the file; false when it, or an earlier
    // part of a long block, could not be written: the log is then as it was.
    bool commit();

private:
    // Adds one byte, a line end as the file has it; false once a part could not be written.
    bool put(char c);
    bool write_out();

    LogAppender file_;    // opened first,
    LogWriterLock lock_;  // then the lock taken
    std::size_t used_ = 0;  // bytes in the buffer
    std::size_t sent_ = 0;  // bytes written out before them
    bool ok_;
};

}  // namespace veltrap

#endif
