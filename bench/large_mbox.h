// The large mbox of the stand-in host's memory figure, and the sampling of
// a running process's peak working set: shared by the benchmark that prints
// the figure and the test that holds the host to its bound.
#ifndef VELTRAP_BENCH_LARGE_MBOX_H
#define VELTRAP_BENCH_LARGE_MBOX_H

#include <cstddef>
#include <string>

namespace bench {

// 1,200 messages of 102 KB each: 120 MB, more than the host's memory bound
// by itself, so that a host holding the whole file could not pass.
constexpr int kLargeMboxMessages = 1200;
constexpr double kLargeMboxMegabytes = 1200 * 1360 * 77 / 1048576.0;

// Writes it; false when the file cannot be written.
bool write_large_mbox(const std::string& path);

// The largest working set a running process reaches, sampled every 20 ms
// until it ends (or passes 1 GB); 0 when it cannot be read.
std::size_t sample_peak_working_set(unsigned long processId);

}  // namespace bench

#endif
