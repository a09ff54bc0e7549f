// The database read field by field, one C-library call per field: the plain
// form of the record scan and of AddToDB, kept as the reference that the
// block-reading forms in src/address_db must match byte for byte.
#ifndef VELTRAP_ORACLE_FIELDWISE_DB_H
#define VELTRAP_ORACLE_FIELDWISE_DB_H

#include <cstdint>
#include <vector>

#include "address_db/address_db.h"
#include "address_db/db_format.h"
#include "platform/file_handle.h"

namespace oracle {

// The record scan, one C-library call per field.
class FieldwiseScan {
public:
    explicit FieldwiseScan(const char* path);
    bool is_open() const { return static_cast<bool>(file_); }
    bool next(veltrap::DBRecord& record);

private:
    veltrap::File file_;
    std::uint32_t remaining_ = 0;
};

// Every record a scan of the file at path yields, in order.
std::vector<veltrap::DBRecord> scan_fieldwise(const char* path);

// add_to_db, reading each record's length byte, address and fields in turn.
int add_to_db_fieldwise(const char* path, const char* address, unsigned long length, short verdict,
                        std::uint32_t now);

}  // namespace oracle

#endif
