// A model of the address database file, written apart from the plug-in's
// modules: what a record scan reads, what bootstrap's validation accepts, and
// what AddToDB leaves behind. The record walk and AddToDB are written once,
// over the database's bytes wherever they are: in memory (the fuzz targets
// and the tests of hostile files compare the real modules with it) or in a
// file read field by field (the plain check and the plain AddToDB of the
// tests' reference, tests/oracle). Plain C++, for both the Wine and the
// native builds.
#ifndef VELTRAP_TEST_DB_MODEL_H
#define VELTRAP_TEST_DB_MODEL_H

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

// A database's bytes, as the model reads them.
class Source {
public:
    virtual ~Source() = default;
    // Copies up to n bytes from offset at into out; returns how many the database holds there.
    virtual std::size_t read(std::size_t at, std::size_t n, char* out) = 0;
};

// A database's bytes, as the model also changes them.
class Bytes : public Source {
public:
    virtual bool write(std::size_t at, const char* bytes, std::size_t n) = 0;
    virtual bool cut(std::size_t size) = 0;  // the database ends at size
    virtual bool size(std::size_t& size) = 0;
};

// The records one after another, in file order, as the record scan reads them.
class RecordWalk {
public:
    explicit RecordWalk(Source& source);
    // The next record read whole; false once recordCount records were read,
    // or at a record that the database does not hold whole.
    bool next(Record& record);
    // The header and, once next() gave false, where the walk stopped and
    // why; the records themselves are not kept.
    const Scan& state() const { return state_; }

private:
    Source& source_;
    Scan state_;
    std::uint32_t read_ = 0;
    bool done_ = false;
};

std::uint32_t le32(const std::string& bytes, std::size_t offset);
void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value);

Scan scan(const std::string& db);
bool bootstrap_accepts(const std::string& db);

// AddToDB(address, verdict) at time now on db: 0, or 1 when the header cannot
// be read, firstRecord lies inside it, or a write fails. An address longer
// than a record holds is cut to 255 bytes.
int add(Bytes& db, std::string address, short verdict, std::uint32_t now);
// The file after AddToDB(address, verdict) at time now; result gets 0 or 1.
std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result);

}  // namespace model

#endif
