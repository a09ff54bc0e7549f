#include "db_model.h"

#include <cstring>

namespace model {

namespace {

constexpr std::size_t kHeaderSize = 41;
constexpr std::size_t kCountOffset = 35;

std::uint32_t saturated_plus_one(std::uint32_t v) { return v == 0xFFFFFFFFu ? v : v + 1; }

}  // namespace

std::uint32_t le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}

void put_le32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A record, or the start of one, as learning writes it: a length above 0,
// address bytes from '!' to '~', then the NUL, as far as the file goes.
bool learned_record_start(const std::string& db, std::size_t pos) {
    const std::size_t length = static_cast<unsigned char>(db[pos]);
    if (length == 0) return false;
    for (std::size_t i = pos + 1; i <= pos + length && i < db.size(); ++i)
        if (db[i] < '!' || db[i] > '~') return false;
    return pos + 1 + length >= db.size() || db[pos + 1 + length] == '\0';
}

Scan scan(const std::string& db) {
    Scan s;
    if (db.size() < kHeaderSize) return s;
    s.header = true;
    s.recordCount = le32(db, kCountOffset);
    s.firstRecord = static_cast<std::uint16_t>(static_cast<unsigned char>(db[39]) | static_cast<unsigned char>(db[40]) << 8);
    std::size_t pos = s.firstRecord;
    for (std::uint32_t i = 0; i < s.recordCount; ++i) {
        if (pos >= db.size()) break;  // no length byte
        const std::size_t length = static_cast<unsigned char>(db[pos]);
        const std::size_t size = length + 18;
        if (pos + size > db.size()) {
            s.cut = learned_record_start(db, pos);
            break;
        }
        const std::size_t fields = pos + 2 + length;
        if (!learned_record_start(db, pos)) s.framed = false;
        s.records.push_back(Record{pos, db.substr(pos + 1, length), le32(db, fields), le32(db, fields + 4),
                                   le32(db, fields + 8), le32(db, fields + 12)});
        pos += size;
    }
    s.stop = pos;
    return s;
}

bool bootstrap_accepts(const std::string& db) {
    static const char signature[] = "Spamihilator Veltrapaddresswarden";
    return db.size() >= kHeaderSize && std::memcmp(db.data(), signature, sizeof signature) == 0 && db[34] == 1 &&
           (static_cast<unsigned char>(db[39]) | static_cast<unsigned char>(db[40]) << 8) > 40;
}

std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result) {
    const Scan s = scan(db);
    result = s.header && s.firstRecord >= kHeaderSize ? 0 : 1;
    if (result != 0) return db;
    for (const Record& r : s.records) {
        if (r.address != address) continue;
        const std::size_t fields = r.offset + 2 + address.size();
        if (verdict == 0) {
            put_le32(db, fields, saturated_plus_one(r.counterGood));
            put_le32(db, fields + 8, now);
        } else if (verdict == 1) {
            put_le32(db, fields + 4, saturated_plus_one(r.counterBad));
            put_le32(db, fields + 12, now);
        }
        return db;
    }
    // A new address; a record cut short at the end gives up its place, unless
    // the records before it were read out of step (a damaged length byte).
    put_le32(db, kCountOffset, saturated_plus_one(s.recordCount));
    if (s.cut && s.framed) db.resize(s.stop);
    std::string record(1, static_cast<char>(address.size()));
    record += address;
    record.append(17, '\0');
    put_le32(record, address.size() + 2, verdict == 0 ? 1 : 0);
    put_le32(record, address.size() + 6, verdict == 1 ? 1 : 0);
    put_le32(record, address.size() + 10, now);
    put_le32(record, address.size() + 14, now);
    return db + record;
}

}  // namespace model
