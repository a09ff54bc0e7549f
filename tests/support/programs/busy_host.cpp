// A second program beside a test: a host that learns in a loop, or a program
// that holds a file without sharing it for a moment. It prints one line for
// each step once the step is done, so that what it printed before it was
// killed is exactly what it finished.
//
//   learn DLL PREFIX FIRST COUNT SHARED
//       init, then for N = FIRST, FIRST+1, ... (COUNT of them; 0: until
//       killed) SVC_LEARN as spam of "To: PREFIXN@learn.example" and, when
//       SHARED > 0, "CC: sharedM@learn.example" with M = N % SHARED; prints
//       "learned N" after each SVC_LEARN has returned.
//   check DLL PREFIX COUNT
//       init, then for N = 0 to COUNT - 1 isSpamHdr of the one header
//       "To: PREFIXN@check.example" (a block in the activity log each), then
//       free; prints "checked COUNT" at the end.
//   hold PATH MS GO
//       opens PATH without sharing, prints "held", keeps it until the file
//       GO exists and MS milliseconds more, closes it and prints "released".
//   append PATH MS GO
//       the same, but opens PATH as the plug-in's log appenders do (for
//       writing, shared for reading): an appender of another process stuck
//       in the middle of its append.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/plugin_library.h"
#include "veltrap_plugin.h"

namespace {

int learn(const char* dll, const std::string& prefix, long first, long count, long shared) {
    veltrap::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(dll, error)) return 3;
    std::printf("init %d\n", plugin.info()->init());
    std::fflush(stdout);
    for (long n = first; count == 0 || n < first + count; ++n) {
        std::string block = "To: " + prefix + std::to_string(n) + "@learn.example\r\n";
        if (shared > 0) block += "CC: shared" + std::to_string(n % shared) + "@learn.example\r\n";
        block += "Subject: learning\r\n\r\n";
        plugin.receive(SVC_LEARN, 1, block.data());
        std::printf("learned %ld\n", n);
        std::fflush(stdout);
    }
    return 0;
}

int check(const char* dll, const std::string& prefix, long count) {
    veltrap::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(dll, error)) return 3;
    std::printf("init %d\n", plugin.info()->init());
    for (long n = 0; n < count; ++n) {
        const std::string to = prefix + std::to_string(n) + "@check.example";
        const HDRFIELD field{"To", to.c_str(), nullptr, nullptr};
        const MSGHDR header{&field};
        double score = 0.0;
        plugin.info()->isSpamHdr(static_cast<std::uint32_t>(n), &header, &score);
    }
    plugin.info()->free();
    std::printf("checked %ld\n", count);
    return 0;
}

// Holds path without sharing, or (appender) open as a log appender holds it
// (for writing, shared for reading); once the file go exists (the test has
// seen the hold), for ms more, then lets go.
int hold(const char* path, DWORD ms, const char* go, bool appender) {
    const HANDLE file = appender ? CreateFileA(path, FILE_WRITE_DATA | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                 : CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: %lu\n", path, GetLastError());
        return 4;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (int waited = 0; GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES && waited < 30000; waited += 5) Sleep(5);
    Sleep(ms);
    CloseHandle(file);
    std::printf("released\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "learn" && argc == 7)
        return learn(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]), std::atol(argv[6]));
    if (verb == "check" && argc == 5) return check(argv[2], argv[3], std::atol(argv[4]));
    if ((verb == "hold" || verb == "append") && argc == 5)
        return hold(argv[2], static_cast<DWORD>(std::atol(argv[3])), argv[4], verb == "append");
    std::printf("usage: busy_host learn DLL PREFIX FIRST COUNT SHARED | check DLL PREFIX COUNT | {hold|append} PATH MS GO\n");
    return 2;
}
