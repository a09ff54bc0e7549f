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

bool address_byte(char c) { return c >= '!' && c <= '~'; }

// A framed record lies whole at pos.
bool framed(const std::string& db, std::size_t pos) {
    if (pos >= db.size()) return false;
    const std::size_t length = static_cast<unsigned char>(db[pos]);
    if (length == 0 || pos + length + 18 > db.size() || db[pos + 1 + length] != '\0') return false;
    return db.find('\0', pos + 1) == pos + 1 + length;
}

bool learned(const std::string& db, std::size_t pos) {
    if (!framed(db, pos)) return false;
    const std::size_t length = static_cast<unsigned char>(db[pos]);
    for (std::size_t i = pos + 1; i <= pos + length; ++i)
        if (!address_byte(db[i])) return false;
    return true;
}

bool continues(const std::string& db, std::size_t pos) { return pos == db.size() || learned(db, pos); }

Scan scan(const std::string& db) {
    Scan s;
    s.stop = kHeaderSize;
    if (db.size() < kHeaderSize) return s;
    s.header = true;
    s.recordCount = le32(db, kCountOffset);
    s.firstRecord = static_cast<std::uint16_t>(static_cast<unsigned char>(db[39]) | static_cast<unsigned char>(db[40]) << 8);
    const auto take = [&](std::size_t pos, std::size_t length) {
        const std::size_t fields = pos + 2 + length;
        s.records.push_back(Record{pos, db.substr(pos + 1, length), le32(db, fields), le32(db, fields + 4),
                                   le32(db, fields + 8), le32(db, fields + 12)});
        s.stop = pos + length + 18;
        return s.stop;
    };
    std::size_t pos = kHeaderSize;
    while (pos < db.size()) {
        if (framed(db, pos)) {
            pos = take(pos, static_cast<unsigned char>(db[pos]));
            continue;
        }
        std::size_t run = 0;
        while (pos + 1 + run < db.size() && address_byte(db[pos + 1 + run])) ++run;
        if (run >= 1 && run <= 255 && pos + 1 + run < db.size() && db[pos + 1 + run] == '\0' &&
            pos + run + 18 <= db.size() && continues(db, pos + run + 18)) {
            pos = take(pos, run);
            continue;
        }
        std::size_t next = pos + 1;
        while (next < db.size() && !(learned(db, next) && continues(db, next + static_cast<unsigned char>(db[next]) + 18)))
            ++next;
        if (next >= db.size()) break;
        pos = next;
    }
    s.cut = s.stop < db.size();
    return s;
}

bool bootstrap_accepts(const std::string& db) {
    static const char signature[] = "Spamihilator Veltrapaddresswarden";
    return db.size() >= kHeaderSize && std::memcmp(db.data(), signature, sizeof signature) == 0 && db[34] == 1 &&
           (static_cast<unsigned char>(db[39]) | static_cast<unsigned char>(db[40]) << 8) > 40;
}

std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result) {
    result = bootstrap_accepts(db) ? 0 : 1;
    if (result != 0) return db;
    const Scan s = scan(db);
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
    // A new address: whatever follows the last record read gives up its place.
    put_le32(db, kCountOffset, saturated_plus_one(s.recordCount));
    db.resize(s.stop);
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
