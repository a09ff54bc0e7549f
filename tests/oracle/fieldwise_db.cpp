/*
 * Runs the model's record walk and add on a real file by presenting a C stream as the model's
 * bytes. Reads share position_, the stream's known offset, which writes and cuts discard.
 */
#include "fieldwise_db.h"

#include <algorithm>
#include <string>

namespace oracle {

std::size_t FileBytes::read(std::size_t at, std::size_t n, char* out) {
    if (file_ == nullptr) return 0;
    const long from = static_cast<long>(at);
    // After 4 bytes read at 0, a read at 4 needs no seek; -1 equals no offset, so it forces one.
    if (from != position_ && std::fseek(file_, from, SEEK_SET) != 0) {
        position_ = -1;
        return 0;
    }
    const std::size_t got = std::fread(out, 1, n, file_);
    position_ = from + static_cast<long>(got);
    return got;
}

bool FileBytes::write(std::size_t at, const char* bytes, std::size_t n) {
    // Forgotten first, since C requires a seek between writing to an update stream and reading it.
    position_ = -1;
    return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(bytes, 1, n, file_) == n;
}

bool FileBytes::cut(std::size_t size) {
    position_ = -1;
    return veltrap::truncate_file(file_, static_cast<long>(size));
}

FieldwiseScan::FieldwiseScan(const char* path) : file_(path, "rb"), bytes_(file_.get()), walk_(bytes_) {}

std::vector<model::Record> scan_fieldwise(const char* path) {
    std::vector<model::Record> records;
    FieldwiseScan scan(path);
    if (!scan.is_open()) return records;
    model::Record record;
    while (scan.next(record)) records.push_back(record);
    return records;
}

int add_to_db_fieldwise(const char* path, const char* address, unsigned long length, short verdict,
                        std::uint32_t now) {
    veltrap::File file(path, "r+b");
    if (!file) return 1;
    FileBytes bytes(file.get());
    const int result = model::add(bytes, std::string(address, std::min<unsigned long>(length, 255)), verdict, now);
    // The close runs even after a failed add, and counts because buffered writes can still fail
    // there.
    return file.close() && result == 0 ? 0 : 1;
}

}  // namespace oracle
