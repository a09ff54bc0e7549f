/*
 * Reads peak working sets through one helper that takes any process handle, for this process and
 * for one opened by its id.
 */
#include "platform/process_memory.h"

#include <windows.h>
#include <psapi.h>

namespace veltrap {

namespace {

std::size_t peak_of(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

}  // namespace

std::size_t own_peak_working_set() { return peak_of(GetCurrentProcess()); }

// SYNCHRONIZE is what wait needs; the other two rights let the memory counters be read.
WatchedProcess::WatchedProcess(unsigned long processId)
    : handle_(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId)) {}

WatchedProcess::~WatchedProcess() {
    if (handle_ != nullptr) CloseHandle(handle_);
}

// A process that was never opened counts as ended.
bool WatchedProcess::wait(unsigned ms) { return handle_ == nullptr || WaitForSingleObject(handle_, ms) != WAIT_TIMEOUT; }

std::size_t WatchedProcess::peak_working_set() const { return handle_ != nullptr ? peak_of(handle_) : 0; }

}  // namespace veltrap
