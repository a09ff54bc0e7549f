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

// The walk of the records: from offset 41 to the end of the file, whatever
// recordCount and firstRecord say. A record is told by its address: bytes
// from "!" to "~" up to a NUL, whose length the length byte agrees with. A
// sound record followed by another (or by the end) is read as it is; one
// whose length byte or NUL is damaged is read mended; bytes that hold no
// record, a record that holds another byte, or one another record begins
// inside are passed over, and the walk takes up again at the next sound
// record that another follows or that holds an address learning could store.
struct Scan {
    bool header = false;  // the file is long enough for its header
    std::uint32_t recordCount = 0;
    std::uint16_t firstRecord = 0;
    std::vector<Record> records;  // every record the walk reads
    std::size_t stop = 0;         // where the last record read ends (41 when none)
    bool cut = false;             // bytes follow it that hold no record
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
};

// The records one after another, in file order, as the walk above reads them.
class RecordWalk {
public:
    explicit RecordWalk(Source& source);
    // The next record the walk reads; false once it has ended, and from then on.
    bool next(Record& record);
    // The header and, once next() gave false, where the walk stopped and
    // why; the records themselves are not kept.
    const Scan& state() const { return state_; }

private:
    bool take(const char* bytes, std::size_t length, Record& record);

    Source& source_;
    Scan state_;
    std::size_t at_ = 0;  // where the walk goes on
    bool done_ = false;
    std::string bytes_;  // the database's bytes, read at the first step
};

// An address learning could have stored, so one that decides a verdict: 1
// to 255 bytes of atext, "." and "@", with one "@", or none in 99 bytes (a
// long local part, cut where learning cuts an address).
bool learnable(const std::string& address);

std::uint32_t le32(const std::string& bytes, std::size_t offset);
void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value);

Scan scan(const std::string& db);
bool bootstrap_accepts(const std::string& db);

// AddToDB(address, verdict) at time now on db: 0, or 1 when bootstrap refuses
// the database (which is then left as it is) or a write fails. An address longer
// than a record holds is cut to 255 bytes.
int add(Bytes& db, std::string address, short verdict, std::uint32_t now);
// The file after AddToDB(address, verdict) at time now; result gets 0 or 1.
// A database that bootstrap refuses is left as it is; a new record goes
// right after the last record the walk read, in place of whatever follows.
std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result);

}  // namespace model

#endif
