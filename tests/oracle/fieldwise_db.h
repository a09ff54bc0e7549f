// The database file read and changed as the literal algorithm does, one
// C-library call per field, through the tests' model of the file
// (db_model.h): the plain form of the record scan and of AddToDB, kept as the
// reference that the block-reading forms in src/address_db must match byte
// for byte, and timed beside them by the benchmark.
#ifndef VELTRAP_ORACLE_FIELDWISE_DB_H
#define VELTRAP_ORACLE_FIELDWISE_DB_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "db_model.h"
#include "platform/file_handle.h"

namespace oracle {

// An open database file (or none) as the model's bytes: a read seeks only
// when it does not go on where the last read ended, a write always seeks.
class FileBytes : public model::Bytes {
public:
    explicit FileBytes(std::FILE* file) : file_(file) {}
    std::size_t read(std::size_t at, std::size_t n, char* out) override;
    bool write(std::size_t at, const char* bytes, std::size_t n) override;
    bool cut(std::size_t size) override;

private:
    std::FILE* file_;
    long position_ = -1;  // where the last read ended; -1 after a write
};

// The record scan of the file at path, read field by field.
class FieldwiseScan {
public:
    explicit FieldwiseScan(const char* path);
    bool is_open() const { return static_cast<bool>(file_); }
    bool next(model::Record& record) { return walk_.next(record); }

private:
    veltrap::File file_;
    FileBytes bytes_;
    model::RecordWalk walk_;
};

// Every record a scan of the file at path yields, in order.
std::vector<model::Record> scan_fieldwise(const char* path);

// AddToDB on the file at path, reading each record's length byte, address
// and fields in turn: 0, or 1 when the file cannot be opened for update or
// the model's add fails.
int add_to_db_fieldwise(const char* path, const char* address, unsigned long length, short verdict,
                        std::uint32_t now);

}  // namespace oracle

#endif
