// The memory of processes as the system counts it: the peak working set of
// this process, and of another one while it runs. For the benchmark and the
// tests that hold a program to its memory bound. Windows only.
#ifndef VELTRAP_PLATFORM_PROCESS_MEMORY_H
#define VELTRAP_PLATFORM_PROCESS_MEMORY_H

#include <cstddef>

namespace veltrap {

// The largest working set this process has had, in bytes; 0 when it cannot be told.
std::size_t own_peak_working_set();

// A running process, opened by its id to be watched until it ends.
class WatchedProcess {
public:
    explicit WatchedProcess(unsigned long processId);
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    // False when the process could not be opened (it has ended, say).
    bool opened() const { return handle_ != nullptr; }
    // True when it has ended, waiting at most ms for that.
    bool wait(unsigned ms);
    // The largest working set it has had so far, in bytes; 0 when it cannot be told.
    std::size_t peak_working_set() const;

private:
    void* handle_ = nullptr;
};

}  // namespace veltrap

#endif
