// The whole-file walk of a database: every record that can be read, and
// every kind of damage the walk meets on the way. The plug-in's own scan
// stops at recordCount; this walk goes on to the end of the file, so that it
// also finds records that recordCount leaves out and bytes no record owns.
#ifndef VELTRAP_DB_VERIFY_H
#define VELTRAP_DB_VERIFY_H

#include <cstdint>

#include "address_db.h"

namespace veltrap {

enum class HeaderFault : std::uint8_t {
    none,
    too_short,         // fewer than 41 bytes
    bad_signature,     // not szDBHeader with its NUL
    bad_version,       // a version other than 1
    bad_first_record,  // firstRecord below 41 or beyond the end; records are looked for at 41
};

// What a walk found. Complete once DBWalk::next has returned false.
struct DBCheck {
    long fileSize = 0;
    HeaderFault header = HeaderFault::none;
    std::uint8_t version = 0;
    std::uint32_t recordCount = 0;  // as the header says
    std::uint16_t firstRecord = 0;  // as the header says
    long recordsStart = 0;          // where the walk looked for the first record

    std::uint32_t countedRecords = 0;  // whole records among the first recordCount
    std::uint32_t extraRecords = 0;    // whole records behind those, beyond recordCount
    std::uint32_t badTerminators = 0;  // counted records whose address is not followed by NUL
    long firstBadTerminator = -1;      // offset of the first of them

    long endOfRecords = 0;       // offset just behind the last whole record
    long tailBytes = 0;          // bytes from there to the end of the file
    bool tailCutShort = false;   // the tail is the beginning of a record the file cuts short

    // True when the file can hold records at all (signature and version are ours).
    bool readable() const {
        return header == HeaderFault::none || header == HeaderFault::bad_first_record;
    }
    std::uint32_t recordsPresent() const { return countedRecords + extraRecords; }
    bool damaged() const {
        return header != HeaderFault::none || recordsPresent() != recordCount || badTerminators != 0 ||
               tailBytes != 0;
    }
};

// Reads every record of a database in file order: first the ones that
// recordCount covers (as the plug-in reads them), then the whole, plausible
// records behind them (an address of 1 to 255 bytes without NUL, followed by
// NUL). Whatever is left is the tail.
class DBWalk {
public:
    explicit DBWalk(const char* path);
    DBWalk(const DBWalk&) = delete;
    DBWalk& operator=(const DBWalk&) = delete;

    // False when the file could not be opened.
    bool is_open() const { return static_cast<bool>(file_); }
    // Fills record with the next readable one; false at the end of the walk.
    bool next(DBRecord& record);
    const DBCheck& check() const { return check_; }

private:
    enum class Phase : std::uint8_t { counted, extra, done };
    void end_with_tail(bool cutShort);

    char buffer_[16 * 1024];  // declared before file_ so that it outlives the stream
    File file_;
    DBCheck check_;
    long position_ = 0;
    Phase phase_ = Phase::done;
};

// Walks the whole database at path into out. False when it cannot be opened.
bool verify_db(const char* path, DBCheck& out);

}  // namespace veltrap

#endif
