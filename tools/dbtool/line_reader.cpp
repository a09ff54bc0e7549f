/*
 * Reads bytes singly from one stream, which stays null when the file does not open, so is_open has
 * to be checked before next.
 */
#include "line_reader.h"

#include "platform.h"

namespace dbtool {

LineReader::LineReader(const std::string& path) {
    if (path == "-") {
        use_binary_standard_input();
        stream_ = stdin;
    } else if (file_.open(path.c_str(), "rb")) {
        stream_ = file_.get();
    }
}

bool LineReader::next(std::string& line, bool& tooLong, std::size_t maxLength) {
    line.clear();
    tooLong = false;
    int c = std::getc(stream_);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(stream_)) {
        if (line.size() < maxLength) line += static_cast<char>(c);
        else tooLong = true;
    }
    // In a line cut short the last byte kept is not its end, so a CR there stays.
    if (!line.empty() && line.back() == '\r' && !tooLong) line.pop_back();
    if (number_++ == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    return true;
}

}  // namespace dbtool
