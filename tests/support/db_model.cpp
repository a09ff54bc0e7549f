#include "db_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace model {

namespace {

constexpr std::size_t kHeaderSize = 41;
constexpr std::size_t kCountOffset = 35;
constexpr std::size_t kFixedSize = 18;  // length byte, NUL, four 32-bit fields
constexpr std::size_t kLongestAddress = 255;

std::uint32_t saturated_plus_one(std::uint32_t v) { return v == 0xFFFFFFFFu ? v : v + 1; }

std::uint32_t le32_of(const char* bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

void put_le32_at(char* bytes, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
}

std::size_t read_from(const std::string& bytes, std::size_t at, std::size_t n, char* out) {
    if (at >= bytes.size()) return 0;
    const std::size_t got = std::min(n, bytes.size() - at);
    std::memcpy(out, bytes.data() + at, got);
    return got;
}

// The bytes of a string in memory, only read.
class InMemoryView : public Source {
public:
    explicit InMemoryView(const std::string& bytes) : bytes_(bytes) {}
    std::size_t read(std::size_t at, std::size_t n, char* out) override { return read_from(bytes_, at, n, out); }

private:
    const std::string& bytes_;
};

// The bytes of a string in memory.
class InMemory : public Bytes {
public:
    explicit InMemory(std::string& bytes) : bytes_(bytes) {}
    std::size_t read(std::size_t at, std::size_t n, char* out) override { return read_from(bytes_, at, n, out); }
    bool write(std::size_t at, const char* bytes, std::size_t n) override {
        if (bytes_.size() < at + n) bytes_.resize(at + n);
        std::memcpy(&bytes_[at], bytes, n);
        return true;
    }
    bool cut(std::size_t size) override {
        bytes_.resize(size);
        return true;
    }

private:
    std::string& bytes_;
};

bool write_le32(Bytes& db, std::size_t at, std::uint32_t value) {
    char bytes[4];
    put_le32_at(bytes, value);
    return db.write(at, bytes, sizeof bytes);
}

bool address_byte(char c) { return c >= '!' && c <= '~'; }

// Up to the longest record's bytes from offset at.
struct Window {
    char bytes[kLongestAddress + kFixedSize];
    std::size_t got;
    Window(Source& source, std::size_t at) : got(source.read(at, sizeof bytes, bytes)) {}
    std::size_t length() const { return got > 0 ? static_cast<unsigned char>(bytes[0]) : 0; }
};

// The window holds a framed record whole at its start: a length above 0, no
// NUL among the address bytes, the NUL after them.
bool framed(const char* bytes, std::size_t got) {
    const std::size_t length = got > 0 ? static_cast<unsigned char>(bytes[0]) : 0;
    if (length == 0 || got < length + kFixedSize || bytes[1 + length] != '\0') return false;
    return std::memchr(bytes + 1, '\0', length) == nullptr;
}

// A framed record whose address bytes are also all from '!' to '~'.
bool learned(const char* bytes, std::size_t got) {
    if (!framed(bytes, got)) return false;
    return std::all_of(bytes + 1, bytes + 1 + static_cast<unsigned char>(bytes[0]), address_byte);
}

// The end of the database, or a record as learning writes it, lies at offset at.
bool continues(Source& source, std::size_t at) {
    const Window w(source, at);
    return w.got == 0 || learned(w.bytes, w.got);
}

bool accepted_header(const char* header) {
    static const char signature[] = "Spamihilator Veltrapaddresswarden";
    return std::memcmp(header, signature, sizeof signature) == 0 && header[34] == 1 &&
           (static_cast<unsigned char>(header[39]) | static_cast<unsigned char>(header[40]) << 8) > 40;
}

}  // namespace

std::uint32_t le32(const std::string& bytes, std::size_t offset) { return le32_of(bytes.data() + offset); }

void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value) { put_le32_at(&bytes[offset], value); }

RecordWalk::RecordWalk(Source& source) : source_(source) {
    state_.stop = kHeaderSize;
    char header[kHeaderSize];
    if (source_.read(0, sizeof header, header) != sizeof header) {
        done_ = true;
        return;
    }
    state_.header = true;
    state_.recordCount = le32_of(header + kCountOffset);
    state_.firstRecord =
        static_cast<std::uint16_t>(static_cast<unsigned char>(header[39]) | static_cast<unsigned char>(header[40]) << 8);
    at_ = kHeaderSize;
}

bool RecordWalk::take(const char* bytes, std::size_t length, Record& record) {
    const char* fields = bytes + 2 + length;
    record.offset = at_;
    record.address.assign(bytes + 1, length);
    record.counterGood = le32_of(fields);
    record.counterBad = le32_of(fields + 4);
    record.lastGood = le32_of(fields + 8);
    record.lastBad = le32_of(fields + 12);
    at_ += length + kFixedSize;
    state_.stop = at_;
    return true;
}

bool RecordWalk::next(Record& record) {
    while (!done_) {
        // A framed record, read as its length byte and then the rest.
        char bytes[kLongestAddress + kFixedSize];
        if (source_.read(at_, 1, bytes) != 1) break;  // the end of the database
        const std::size_t length = static_cast<unsigned char>(bytes[0]);
        const std::size_t got = 1 + source_.read(at_ + 1, length + kFixedSize - 1, bytes + 1);
        if (framed(bytes, got)) return take(bytes, length, record);

        // Address bytes that run to a NUL, with a record as learning writes
        // it (or the end) after them.
        const Window w(source_, at_);
        std::size_t run = 0;
        while (1 + run < w.got && address_byte(w.bytes[1 + run])) ++run;
        if (run >= 1 && run <= kLongestAddress && 1 + run < w.got && w.bytes[1 + run] == '\0' &&
            w.got >= run + kFixedSize && continues(source_, at_ + run + kFixedSize))
            return take(w.bytes, run, record);

        // Damage: on at the next offset where two records as learning writes
        // them follow one another, or one ends the database.
        bool found = false;
        for (std::size_t next = at_ + 1; !found; ++next) {
            const Window n(source_, next);
            if (n.got == 0) break;
            found = learned(n.bytes, n.got) && continues(source_, next + n.length() + kFixedSize);
            if (found) at_ = next;
        }
        if (!found) break;
    }
    done_ = true;
    char byte;
    state_.cut = source_.read(state_.stop, 1, &byte) == 1;
    return false;
}

Scan scan(const std::string& db) {
    InMemoryView source(db);
    RecordWalk walk(source);
    std::vector<Record> records;
    Record record;
    while (walk.next(record)) records.push_back(record);
    Scan s = walk.state();
    s.records = std::move(records);
    return s;
}

bool bootstrap_accepts(const std::string& db) { return db.size() >= kHeaderSize && accepted_header(db.data()); }

int add(Bytes& db, std::string address, short verdict, std::uint32_t now) {
    if (address.size() > kLongestAddress) address.resize(kLongestAddress);
    char header[kHeaderSize];
    if (db.read(0, sizeof header, header) != sizeof header || !accepted_header(header)) return 1;
    RecordWalk walk(db);
    Record r;
    while (walk.next(r)) {
        if (r.address != address) continue;
        const std::size_t fields = r.offset + 2 + address.size();
        if (verdict == 0)
            return write_le32(db, fields, saturated_plus_one(r.counterGood)) && write_le32(db, fields + 8, now) ? 0 : 1;
        if (verdict == 1)
            return write_le32(db, fields + 4, saturated_plus_one(r.counterBad)) && write_le32(db, fields + 12, now)
                       ? 0
                       : 1;
        return 0;
    }
    // A new address: whatever follows the last record read gives up its place.
    const Scan& s = walk.state();
    if (!write_le32(db, kCountOffset, saturated_plus_one(s.recordCount))) return 1;
    if (s.cut && !db.cut(s.stop)) return 1;
    std::string record(1, static_cast<char>(address.size()));
    record += address;
    record.append(17, '\0');
    put_le32(record, address.size() + 2, verdict == 0 ? 1 : 0);
    put_le32(record, address.size() + 6, verdict == 1 ? 1 : 0);
    put_le32(record, address.size() + 10, now);
    put_le32(record, address.size() + 14, now);
    return db.write(s.stop, record.data(), record.size()) ? 0 : 1;
}

std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result) {
    InMemory bytes(db);
    result = add(bytes, address, verdict, now);
    return db;
}

}  // namespace model
