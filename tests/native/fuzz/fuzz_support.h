// Helpers shared by the fuzz targets: a scratch folder on a memory file
// system, and a failing check that stops the fuzzer with a message (so that
// the input is kept as a crash). Whole files are read and written with the
// tests' own helpers (files.h).
#ifndef VELTRAP_FUZZ_SUPPORT_H
#define VELTRAP_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A folder of this process's own, created on first use (under /dev/shm when
// there is one), with a trailing slash.
const std::string& scratch_folder();

[[noreturn]] void fail(const char* what);
inline void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Takes bytes from the front of a fuzz input.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return size_ > 0 ? (--size_, *data_++) : 0; }
    std::string bytes(std::size_t count);
    std::string rest() { return bytes(size_); }
    // Bytes up to the next occurrence of separator (dropped) or to the end.
    std::string until(char separator);
    bool empty() const { return size_ == 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace fuzz

#endif
