#include "large_mbox.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>

namespace bench {

bool write_large_mbox(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const std::string bodyLine(76, 'Q');
    for (int i = 0; i < kLargeMboxMessages; ++i) {
        std::fprintf(file, "From sender@example.com Sat Mar  2 10:15:00 2024\nFrom: sender@example.com\n"
                           "To: reader%d@example.com\nSubject: part %d\n\n", i % 10, i);
        for (int line = 0; line < 1360; ++line) std::fprintf(file, "%s\n", bodyLine.c_str());
        std::fputs("\n", file);
    }
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

std::size_t sample_peak_working_set(unsigned long processId) {
    using QueryFn = BOOL(WINAPI*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetProcessMemoryInfo")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, processId);
    if (query == nullptr || process == nullptr) return 0;
    std::size_t peak = 0;
    bool running = true;
    while (running) {
        running = WaitForSingleObject(process, 20) == WAIT_TIMEOUT && peak < (1u << 30);
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (query(process, &counters, sizeof counters)) peak = std::max<std::size_t>(peak, counters.PeakWorkingSetSize);
    }
    CloseHandle(process);
    return peak;
}

}  // namespace bench
