// The lines of a stream, read in blocks: it holds one block and one line of
// at most the length asked for, however long the stream's lines are. For
// the mail reader and for veltrap-db's import.
#ifndef VELTRAP_MAIL_LINE_READER_H
#define VELTRAP_MAIL_LINE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mail {

class LineReader {
public:
    explicit LineReader(std::FILE* stream) : stream_(stream), block_(65536) {}

    // The next line with its line end made CR LF (a last line without a
    // line end stays as it is). One longer than keep bytes is cut to them,
    // with its line end, and the rest skipped unread into memory. False at
    // the end of the stream or when it cannot be read.
    bool next_mail_line(std::string& line, std::size_t keep);

    // The next line without its line end (LF, and a CR before it), cut to
    // maxLength bytes: the rest of a longer line is skipped and tooLong set.
    // A UTF-8 byte-order mark before the first line is dropped. False at the
    // end of the stream or when it cannot be read.
    bool next_text_line(std::string& line, bool& tooLong, std::size_t maxLength);

    // Whether reading failed, as opposed to reaching the end.
    bool failed() const { return failed_; }
    std::uint64_t consumed() const { return consumed_; }  // the bytes of the lines read
    std::uint64_t line_number() const { return lineNumber_; }  // of the line last read, from 1

private:
    // The next line's first keep bytes, its LF among them when it fits: cut
    // when the line was longer, ended when it had an LF.
    bool next_line(std::string& line, std::size_t keep, bool& cut, bool& ended);
    bool refill();

    std::FILE* stream_;
    std::vector<char> block_;
    std::size_t pos_ = 0, end_ = 0;
    bool atEnd_ = false, failed_ = false;
    std::uint64_t consumed_ = 0, lineNumber_ = 0;
};

}  // namespace mail

#endif
