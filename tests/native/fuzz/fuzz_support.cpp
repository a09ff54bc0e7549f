/*
 * Gives fuzz targets a per-process folder removed at normal exit, a check that aborts, and a
 * reader whose pointer and remaining size move together, so that reads stay within the input.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fuzz {

namespace {

void remove_scratch_folder() { std::filesystem::remove_all(scratch_folder()); }

}  // namespace

const std::string& scratch_folder() {
    static const std::string folder = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string path = std::string(base) + "/veltrap-fuzz-" + std::to_string(getpid()) + "/";
        mkdir(path.c_str(), 0700);
        return path;
    }();
    // Registered after the string, so that it runs before the string is destroyed.
    static const int removal = std::atexit(remove_scratch_folder);
    (void)removal;
    return folder;
}

void fail(const char* what) {
    std::fputs("fuzz check failed: ", stderr);
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
    // Abort runs no atexit handlers, so the scratch folder stays behind after a failed check.
    std::abort();
}

std::string InputReader::bytes(std::size_t count) {
    // Asking 10 bytes of a reader with 3 left gives those 3 and empties it.
    if (count > size_) count = size_;
    std::string out(reinterpret_cast<const char*>(data_), count);
    data_ += count;
    size_ -= count;
    return out;
}

std::string InputReader::until(char separator) {
    const void* found = std::memchr(data_, separator, size_);
    if (found == nullptr) return rest();
    const std::size_t count = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_);
    std::string out = bytes(count);
    // Steps over the separator: "ab,c" cut at the comma gives "ab" and leaves "c".
    byte();
    return out;
}

}  // namespace fuzz
