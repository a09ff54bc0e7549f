/*
 * Writes an mbox of fixed layout and size, and follows the memory of another process until it
 * ends. The two functions share no state: a caller writes the file, starts a program on it and
 * samples that program as it runs.
 */
#include "large_mbox.h"

#include <algorithm>
#include <cstdio>

#include "platform/process_memory.h"

namespace bench {

bool write_large_mbox(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::string bodyLine(76, 'Q');
    for (int i = 0; i < kLargeMboxMessages; ++i) {
        std::fprintf(file, "From sender@example.com Sat Mar  2 10:15:00 2024\nFrom: sender@example.com\n"
                           "To: reader%d@example.com\nSubject: part %d\n\n", i % 10, i);
        // A body is 1360 lines of 76 characters and a newline, 104,720 bytes; kLargeMboxMegabytes
        // repeats these numbers and must change with them.
        for (int line = 0; line < 1360; ++line) std::fprintf(file, "%s\n", bodyLine.c_str());
        std::fputs("\n", file);
    }
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

std::size_t sample_peak_working_set(unsigned long processId) {
    veltrap::WatchedProcess process(processId);
    if (!process.opened()) return 0;
    std::size_t peak = 0;
    bool running = true;
    while (running) {
        running = !process.wait(20) && peak < (1u << 30);
        // Read once more after the wait has reported the end, so growth during the last interval
        // still counts.
        peak = std::max(peak, process.peak_working_set());
    }
    return peak;
}

}  // namespace bench
