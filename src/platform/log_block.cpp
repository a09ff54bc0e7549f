#include "platform/log_block.h"

#include <cstring>

namespace veltrap {

namespace {

// Used only under the log writer lock.
char gLogBuffer[LogBlock::kBufferSize];

}  // namespace

void LogBlock::add(const char* text) { add(text, std::strlen(text)); }

void LogBlock::add(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (!put(bytes[i])) return;
}

bool LogBlock::add_within(const char* text, std::size_t limit) {
    for (; *text != '\0'; ++text) {
        if (size() + size_in_log(*text) > limit) return false;
        if (!put(*text)) return true;
    }
    return true;
}

bool LogBlock::put(char c) {
    if (!ok_) return false;
    // Once a part could not be written the rest of the block is dropped: a
    // log held by another program costs its wait once, not once for every part.
    if (used_ + size_in_log(c) > kBufferSize && !(ok_ = write_out())) return false;
    if (kCrlfLineEnds && c == '\n') gLogBuffer[used_++] = '\r';
    gLogBuffer[used_++] = c;
    return true;
}

bool LogBlock::write_out() {
    const bool written = file_.append(gLogBuffer, used_);
    sent_ += used_;
    used_ = 0;
    return written;
}

bool LogBlock::commit() { return ok_ && write_out(); }

}  // namespace veltrap
