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
    for (std::size_t i = 0; i < size; ++i) {
        // Room for the two bytes of a line end.
        if (used_ + 2 > kBufferSize) ok_ = write_out() && ok_;
        if (kCrlfLineEnds && bytes[i] == '\n') gLogBuffer[used_++] = '\r';
        gLogBuffer[used_++] = bytes[i];
    }
}

bool LogBlock::write_out() {
    const bool written = path_[0] != '\0' && append_to_file(path_, gLogBuffer, used_);
    used_ = 0;
    return written;
}

bool LogBlock::commit() { return write_out() && ok_; }

}  // namespace veltrap
