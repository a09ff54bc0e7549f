#include "progress.h"

#include <io.h>

#include <algorithm>
#include <cstdio>

namespace host {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(200);
}

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), shown_(_isatty(_fileno(stderr)) != 0) {}

void Progress::update(std::size_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_ < kInterval && done != total_) return;
    last_ = now;
    drawn_ = true;
    // One write for the whole line, so that a console draws it at once.
    char line[128];
    const int length = std::snprintf(line, sizeof line, "\r%s %lu/%lu", label_.c_str(),
                                     static_cast<unsigned long>(done), static_cast<unsigned long>(total_));
    if (length > 0) std::fwrite(line, 1, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1), stderr);
}

void Progress::finish() {
    if (!drawn_) return;
    drawn_ = false;
    const std::string blank = "\r" + std::string(label_.size() + 24, ' ') + "\r";
    std::fwrite(blank.data(), 1, blank.size(), stderr);
}

}  // namespace host
