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

// A record, or the start of one, as learning writes it: a length above 0,
// address bytes from '!' to '~', then the NUL, as far as the got bytes after
// the length byte go.
bool learned_record_start(std::size_t length, const char* rest, std::size_t got) {
    if (length == 0) return false;
    for (std::size_t i = 0; i < length && i < got; ++i)
        if (rest[i] < '!' || rest[i] > '~') return false;
    return got <= length || rest[length] == '\0';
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
    bool size(std::size_t& size) override {
        size = bytes_.size();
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

}  // namespace

std::uint32_t le32(const std::string& bytes, std::size_t offset) { return le32_of(bytes.data() + offset); }

void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value) { put_le32_at(&bytes[offset], value); }

RecordWalk::RecordWalk(Source& source) : source_(source) {
    char fields[6];
    if (source_.read(kCountOffset, sizeof fields, fields) != sizeof fields) {
        done_ = true;
        return;
    }
    state_.header = true;
    state_.recordCount = le32_of(fields);
    state_.firstRecord =
        static_cast<std::uint16_t>(static_cast<unsigned char>(fields[4]) | static_cast<unsigned char>(fields[5]) << 8);
    state_.stop = state_.firstRecord;
}

bool RecordWalk::next(Record& record) {
    if (done_ || read_ == state_.recordCount) {
        done_ = true;
        return false;
    }
    const std::size_t at = state_.stop;
    char lengthByte;
    if (source_.read(at, 1, &lengthByte) != 1) {  // no length byte
        done_ = true;
        return false;
    }
    const std::size_t length = static_cast<unsigned char>(lengthByte);
    char rest[kLongestAddress + kFixedSize - 1];
    const std::size_t want = length + kFixedSize - 1;
    const std::size_t got = source_.read(at + 1, want, rest);
    if (got != want) {
        state_.cut = learned_record_start(length, rest, got);
        done_ = true;
        return false;
    }
    if (!learned_record_start(length, rest, got)) state_.framed = false;
    const char* fields = rest + length + 1;
    record.offset = at;
    record.address.assign(rest, length);
    record.counterGood = le32_of(fields);
    record.counterBad = le32_of(fields + 4);
    record.lastGood = le32_of(fields + 8);
    record.lastBad = le32_of(fields + 12);
    state_.stop = at + 1 + want;
    ++read_;
    return true;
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

bool bootstrap_accepts(const std::string& db) {
    static const char signature[] = "Spamihilator Veltrapaddresswarden";
    return db.size() >= kHeaderSize && std::memcmp(db.data(), signature, sizeof signature) == 0 && db[34] == 1 &&
           (static_cast<unsigned char>(db[39]) | static_cast<unsigned char>(db[40]) << 8) > 40;
}

int add(Bytes& db, std::string address, short verdict, std::uint32_t now) {
    if (address.size() > kLongestAddress) address.resize(kLongestAddress);
    RecordWalk walk(db);
    if (!walk.state().header || walk.state().firstRecord < kHeaderSize) return 1;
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
    // A new address; a record cut short at the end gives up its place, unless
    // the records before it were read out of step (a damaged length byte).
    const Scan& s = walk.state();
    if (!write_le32(db, kCountOffset, saturated_plus_one(s.recordCount))) return 1;
    std::size_t end = 0;
    if (s.cut && s.framed) {
        end = s.stop;
        if (!db.cut(end)) return 1;
    } else if (!db.size(end)) {
        return 1;
    }
    std::string record(1, static_cast<char>(address.size()));
    record += address;
    record.append(17, '\0');
    put_le32(record, address.size() + 2, verdict == 0 ? 1 : 0);
    put_le32(record, address.size() + 6, verdict == 1 ? 1 : 0);
    put_le32(record, address.size() + 10, now);
    put_le32(record, address.size() + 14, now);
    return db.write(end, record.data(), record.size()) ? 0 : 1;
}

std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result) {
    InMemory bytes(db);
    result = add(bytes, address, verdict, now);
    return db;
}

}  // namespace model
