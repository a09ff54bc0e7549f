// A progress line on stderr for long runs, shown only when stderr is a
// terminal, so that redirected output stays clean, and not at all when the
// user asks for quiet.
#ifndef VELTRAP_HOST_PROGRESS_H
#define VELTRAP_HOST_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class Progress {
public:
    // totalBytes 0: the size is not known (standard input).
    Progress(std::string label, std::uint64_t totalBytes);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // For the whole program, as --quiet asks: no progress line at all.
    static void turn_off() { off_ = true; }

    void update(std::size_t messages, std::uint64_t bytesRead);
    // Takes the line away, before other output reaches the terminal; the
    // next update draws it again.
    void clear();

private:
    std::string label_;
    std::uint64_t totalBytes_;
    bool shown_;  // stderr is a terminal
    std::size_t drawnLength_ = 0;
    std::chrono::steady_clock::time_point last_{};
    static bool off_;
};

}  // namespace host

#endif
