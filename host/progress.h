// A progress line on stderr for long runs, shown only when stderr is a
// terminal, so that redirected output stays clean.
#ifndef VELTRAP_HOST_PROGRESS_H
#define VELTRAP_HOST_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

namespace host {

class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done);
    void finish();  // clears the line

private:
    std::string label_;
    std::size_t total_;
    bool shown_;  // stderr is a terminal
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace host

#endif
