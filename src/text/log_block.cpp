#include "text/log_block.h"

#include <cstring>

namespace veltrap {

namespace {

#if defined(_WIN32)
constexpr bool kCrlfLineEnds = true;
#else
constexpr bool kCrlfLineEnds = false;
#endif

// Used only under the log writer lock.
char gLogBuffer[LogBlock::kBufferSize];

}  // namespace

void LogBlock::add(const char* text) { add(text, std::strlen(text)); }

void LogBlock::add(const char* bytes, std::size_t size) {
    if (!ok_) return;
    for (std::size_t i = 0; i < size; ++i) {
        // Room for the two bytes of a line end. Once a part could not be
        // written the rest of the block is dropped: a log held by another
        // program costs its wait once, not once for every part.
        if (used_ + 2 > kBufferSize && !(ok_ = write_out())) return;
        if (kCrlfLineEnds && bytes[i] == '\n') gLogBuffer[used_++] = '\r';
        gLogBuffer[used_++] = bytes[i];
    }
}

bool LogBlock::write_out() {
    const bool written = file_.append(gLogBuffer, used_);
    used_ = 0;
    return written;
}

bool LogBlock::commit() { return ok_ && write_out(); }

}  // namespace veltrap
