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

struct Scan {
    bool header = false;  // recordCount and firstRecord could be read
    std::uint32_t recordCount = 0;
    std::uint16_t firstRecord = 0;
    std::vector<Record> records;  // read whole, at most recordCount
    std::size_t stop = 0;         // where the scan stopped
    bool cut = false;             // it stopped at a record that the file cuts short
    bool framed = true;           // every record read had an address and its NUL where its length said
};

std::uint32_t le32(const std::string& bytes, std::size_t offset);
void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value);

Scan scan(const std::string& db);
bool bootstrap_accepts(const std::string& db);

// The file after AddToDB(address, verdict) at time now; result gets 0 or 1.
std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result);

}  // namespace model

#endif
