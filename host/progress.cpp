/*
 * Redraws one status line in place on stderr, at most once per 200 ms, and wipes it on clear.
 * update records in drawnLength_ how many characters it wrote; clear overwrites that many with
 * blanks and sets the count to zero, so a repeated clear writes nothing.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"

namespace host {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(200);
}

bool Progress::off_ = false;

Progress::Progress(std::string label, std::uint64_t totalBytes)
    : label_(std::move(label)), totalBytes_(totalBytes), shown_(!off_ && veltrap::is_terminal(stderr)) {}

void Progress::update(std::size_t messages, std::uint64_t bytesRead) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return;
    last_ = now;
    char line[128];
    int length = std::snprintf(line, sizeof line, "\r%s: %lu message%s", label_.c_str(),
                               static_cast<unsigned long>(messages), messages == 1 ? "" : "s");
    if (totalBytes_ > 0 && length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        // The min holds the share at 100 when more bytes are read than the total; 50 of 200 bytes
        // gives 25.
        const double share = 100.0 * static_cast<double>(std::min(bytesRead, totalBytes_)) / static_cast<double>(totalBytes_);
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), ", %.0f %% read", share);
    }
    if (length <= 0) return;
    // snprintf returns the length the full text would need, which can exceed the buffer; the cap
    // of 127 leaves out the NUL.
    const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1);
    // What stdout holds goes first; then the whole line in one write, so
    // that a console draws it at once.
    std::fflush(stdout);
    std::fwrite(line, 1, size, stderr);
    drawnLength_ = size;
}

void Progress::clear() {
    if (drawnLength_ == 0) return;
    const std::string blank = "\r" + std::string(drawnLength_, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    drawnLength_ = 0;
}

}  // namespace host
