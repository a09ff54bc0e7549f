// Reads a text file, or standard input for "-", line by line in bounded
// pieces: an import of a million lines holds one line at a time.
#ifndef VELTRAP_DBTOOL_LINE_READER_H
#define VELTRAP_DBTOOL_LINE_READER_H

#include <cstdio>
#include <string>

#include "platform/file_handle.h"

namespace dbtool {

class LineReader {
public:
    // Opens path, or standard input when path is "-", for reading bytes as
    // they are: a line ends at LF, and a CR before it is dropped.
    explicit LineReader(const std::string& path);
    bool is_open() const { return stream_ != nullptr; }

    // The next line, cut to maxLength bytes (the rest of a longer line is
    // skipped and tooLong set); a UTF-8 byte-order mark before the first
    // line is dropped. False at the end.
    bool next(std::string& line, bool& tooLong, std::size_t maxLength);
    // The number of the line next returned last, counted from 1.
    std::size_t number() const { return number_; }
    // True when reading failed, as opposed to reaching the end.
    bool failed() const { return stream_ != nullptr && std::ferror(stream_) != 0; }

private:
    veltrap::File file_;
    std::FILE* stream_ = nullptr;
    std::size_t number_ = 0;
};

}  // namespace dbtool

#endif
