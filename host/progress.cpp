#include "progress.h"

#include <io.h>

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
    std::fprintf(stderr, "\r%s %lu/%lu", label_.c_str(), static_cast<unsigned long>(done),
                 static_cast<unsigned long>(total_));
    std::fflush(stderr);
}

void Progress::finish() {
    if (!drawn_) return;
    drawn_ = false;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size() + 24), "");
    std::fflush(stderr);
}

}  // namespace host
