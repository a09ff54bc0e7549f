// An independent model of the address database file, working on the file's
// bytes in memory: what a record scan reads, what bootstrap's validation
// accepts, and what AddToDB leaves behind. The fuzz targets and the tests of
// hostile database files compare the real modules, working on real files,
// with it. Plain C++, for both the Wine and the native builds.
#ifndef VELTRAP_FUZZ_DB_MODEL_H
#define VELTRAP_FUZZ_DB_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

struct Record {
    std::size_t offset;   // of the length byte
    std::string address;  // the addressLength bytes
    std::uint32_t counterGood, counterBad, lastGood, lastBad;
};

// The walk of the records: from offset 41 to the end of the file, whatever
// recordCount and firstRecord say. A record is framed when its length byte is
// above 0, none of its address bytes is NUL and the NUL follows them; it is
// as learning writes it when its address bytes are also all from "!" to "~".
// At a place that holds no framed record, a record whose address bytes run
// to a NUL and that is followed by a record as learning writes it (or by the
// end of the file) is read with that length; else the walk goes on at the
// next offset where two records as learning writes them follow one another
// (or one ends the file), and ends when there is none.
struct Scan {
    bool header = false;  // the file is long enough for its header
    std::uint32_t recordCount = 0;
    std::uint16_t firstRecord = 0;
    std::vector<Record> records;  // every record the walk reads
    std::size_t stop = 0;         // where the last record read ends (41 when none)
    bool cut = false;             // bytes follow it that hold no record
};

std::uint32_t le32(const std::string& bytes, std::size_t offset);
void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value);

Scan scan(const std::string& db);
bool bootstrap_accepts(const std::string& db);

// The file after AddToDB(address, verdict) at time now; result gets 0 or 1.
// A database that bootstrap refuses is left as it is; a new record goes
// right after the last record the walk read, in place of whatever follows.
std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result);

}  // namespace model

#endif
