/*
 * Splits a stream into lines through one block buffer. Both public readers go through next_line,
 * which looks for an LF in the block and calls refill when the block is used up. Bytes beyond the
 * caller's limit are counted and skipped, not stored.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace mail {

bool LineReader::next_line(std::string& line, std::size_t keep, bool& cut, bool& ended) {
    line.clear();
    cut = false;
    ended = false;
    while (pos_ < end_ || refill()) {
        const char* start = block_.data() + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        const std::size_t take = lf != nullptr ? static_cast<const char*>(lf) - start + 1 : end_ - pos_;
        const std::size_t room = keep - line.size();
        cut = cut || take > room;
        line.append(start, std::min(take, room));
        pos_ += take;
        consumed_ += take;
        // No LF in this block: the line goes on in the next one.
        if (lf == nullptr) continue;
        ended = true;
        ++lineNumber_;
        return true;
    }
    // A last line without an LF still counts, even when keep was 0 and nothing of it was stored.
    if (line.empty() && !cut) return false;
    ++lineNumber_;
    return true;
}

bool LineReader::next_mail_line(std::string& line, std::size_t keep) {
    bool cut = false, ended = false;
    if (!next_line(line, keep, cut, ended)) return false;
    if (!ended) return true;
    // The cut took the LF: with keep 4, "abcdef\n" becomes "abcd\r\n".
    if (cut) line += "\r\n";
    else if (line.size() < 2 || line[line.size() - 2] != '\r') line.insert(line.size() - 1, 1, '\r');
    return true;
}

bool LineReader::next_text_line(std::string& line, bool& tooLong, std::size_t maxLength) {
    bool cut = false, ended = false;
    // Room for the LF of a line of maxLength bytes.
    if (!next_line(line, maxLength + 1, cut, ended)) return false;
    if (ended && !cut) line.pop_back();
    // A last line without an LF can fill all maxLength + 1 bytes uncut, hence the size test.
    tooLong = cut || line.size() > maxLength;
    if (tooLong) line.resize(maxLength);
    else if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    return true;
}

bool LineReader::refill() {
    if (atEnd_) return false;
    const std::size_t got = std::fread(block_.data(), 1, block_.size(), stream_);
    if (got == 0) {
        atEnd_ = true;
        failed_ = std::ferror(stream_) != 0;
        return false;
    }
    pos_ = 0;
    end_ = got;
    return true;
}

}  // namespace mail
