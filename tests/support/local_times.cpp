// The C library's local time in a process of its own, which reads TZ as it
// starts (Wine's runtime keeps the summer-time rules of the zone it first
// used, so a test program cannot switch zones for itself):
//
//   local_times changes FROM TO   the first second of each change into or
//                                 out of summer time in [FROM, TO), one a line
//   local_times T...              each time as the export shows it, one a line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool summer(unsigned long t) {
    const std::time_t when = static_cast<std::time_t>(t);
    const std::tm* local = std::localtime(&when);
    return local != nullptr && local->tm_isdst > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "changes") == 0) {
        const unsigned long from = std::strtoul(argv[2], nullptr, 10), to = std::strtoul(argv[3], nullptr, 10);
        for (unsigned long low = from, high = from + 3600; high < to; low = high, high += 3600) {
            if (summer(high) == summer(low)) continue;
            while (high - low > 1) {
                const unsigned long middle = low + (high - low) / 2;
                (summer(middle) == summer(low) ? low : high) = middle;
            }
            std::printf("%lu\n", high);
        }
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::time_t when = static_cast<std::time_t>(std::strtoul(argv[i], nullptr, 10));
        const std::tm* l = std::localtime(&when);
        if (l == nullptr) return 1;
        std::printf("%02d.%02d.%04d %02d:%02d:%02d\n", l->tm_mday, l->tm_mon + 1, l->tm_year + 1900, l->tm_hour,
                    l->tm_min, l->tm_sec);
    }
    return 0;
}
