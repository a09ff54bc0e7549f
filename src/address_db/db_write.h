// Writing a whole database at once, as the database tool does when it
// rewrites one. The plug-in itself only ever creates an empty database and
// counts into it in place (address_db.h).
#ifndef VELTRAP_DB_WRITE_H
#define VELTRAP_DB_WRITE_H

#include <cstddef>

#include "address_db.h"

namespace veltrap {

// Writes a complete database holding the count records, in this order, to
// path (created, or truncated when it exists): the header with recordCount
// set to count and firstRecord 41, then each record with its addressLength
// address bytes and a NUL. The file is flushed to the disk before it is
// closed. True when every byte was written and the file closed cleanly.
bool write_db(const char* path, const DBRecord* records, std::size_t count);

}  // namespace veltrap

#endif
