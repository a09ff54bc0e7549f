/*
 * Models the database file for the tests: it finds the records in a possibly damaged file and
 * applies one verdict for an address. RecordWalk reads the header, then on the first next() loads
 * the whole source and steps through it with Walk, which decides at each offset whether a record
 * is kept or bytes are skipped. scan() drains such a walk into a list. add() walks until it meets
 * the address and rewrites its fields in place, or else appends a record where the last kept one
 * ended. That place, and whether bytes lie beyond it, are known only after next() has returned
 * false.
 */
#include "db_model.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace model {

namespace {

constexpr std::size_t kHeaderSize = 41;
constexpr std::size_t kCountOffset = 35;
constexpr std::size_t kFixedSize = 18;  // length byte, NUL, four 32-bit fields
constexpr std::size_t kLongestAddress = 255;

// A counter at 0xFFFFFFFF stays there; a plain increment would wrap it to 0.
std::uint32_t saturated_plus_one(std::uint32_t v) { return v == 0xFFFFFFFFu ? v : v + 1; }

// The cast to unsigned char keeps a byte of 0x80 or more from sign-extending over the others.
// Bytes 01 02 00 00 give 513 on a host of either byte order.
std::uint32_t le32_of(const char* bytes) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

void put_le32_at(char* bytes, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
}

// Gives fewer bytes than asked near the end and 0 at or past it; the loading loop in
// RecordWalk::next stops on that 0.
std::size_t read_from(const std::string& bytes, std::size_t at, std::size_t n, char* out) {
    if (at >= bytes.size()) return 0;
    const std::size_t got = std::min(n, bytes.size() - at);
    std::memcpy(out, bytes.data() + at, got);
    return got;
}

// The bytes of a string in memory, only read.
class InMemoryView : public Source {
public:
    // Keeps a reference, so the string must outlive the view.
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
        // A write past the end grows the string, which is how add() appends a record at the very
        // end.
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

// Space, NUL and bytes above '~' are excluded, so a run of address bytes ends at the terminating
// NUL.
bool address_byte(char c) { return c >= '!' && c <= '~'; }

bool accepted_header(const char* header) {
    // The comparison takes in the literal's NUL, 34 bytes in all, so header[34] is the first byte
    // after it. The caller must supply all 41 header bytes.
    static const char signature[] = "Spamihilator Veltrapaddresswarden";
    return std::memcmp(header, signature, sizeof signature) == 0 && header[34] == 1 &&
           (static_cast<unsigned char>(header[39]) | static_cast<unsigned char>(header[40]) << 8) > 40;
}

}  // namespace

// Offsets are not checked here: four bytes must exist from offset on, and the same holds for
// put_le32.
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
    // The walk begins at 41 whatever first-record offset the header gives; that value is only
    // reported in the state.
    at_ = kHeaderSize;
}

// Uses the length it is passed and reads neither the length byte nor the NUL, so a record with
// either one damaged can still be taken. Moving stop here, and nowhere else after construction,
// keeps it at the end of the last kept record.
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

namespace {

// The walk's judgement of a database's bytes b, from offset 41 on, written
// plainly over the whole of them.
class Walk {
public:
    explicit Walk(const std::string& b) : b_(b), n_(b.size()) {}

    // The step at p: whether it keeps a record, and of what length; its size.
    std::size_t step(std::size_t p, bool& kept, std::size_t& length) const {
        // The cases run from the least damage to the most: a sound record, a wrong length byte, a
        // lost NUL or spoilt address, a cut tail, then a search for the next place to go on. p
        // must lie inside the bytes, and the size returned is at least 1, so the walk moves
        // forward.
        kept = false;
        const std::size_t k = run(p), L = at(p);
        if (k != 0 && L == k && p + k + kFixedSize <= n_) {
            const std::size_t end = p + k + kFixedSize;
            kept = true;
            length = k;
            if (continues(end)) return end - p;
            // This record looks sound but nothing follows it properly, so its fields may have lost
            // bytes. With a 5-byte address it spans 23 bytes; if 6 of its field bytes are gone,
            // the next record starts at p + 17. The record is given up only if the one found
            // inside has a plain address and is itself followed by something recoverable.
            for (std::size_t q = p + k + 2; q < end; ++q) {
                if (!resynchronises(q)) continue;
                const std::size_t start = truest(q, q + at(q) + kFixedSize);
                if (start < end && plain(start) && recoverable(start + at(start) + kFixedSize)) {
                    kept = false;
                    return start - p;
                }
                break;
            }
            return end - p;
        }
        if (k != 0 && p + k + kFixedSize <= n_ && continues(p + k + kFixedSize)) {
            const std::size_t end = p + k + kFixedSize;
            // The length byte disagrees with the address, but the end fits. Stray bytes may stand
            // before a real record with the same end, so that one is looked for first; only
            // without it is the record kept, with the length counted from its address.
            std::size_t start = p + 1;
            while (start + kFixedSize < end && !(sound(start) && start + at(start) + kFixedSize == end)) ++start;
            start = start + kFixedSize < end ? truest(start, end) : p;
            if (start != p) return start - p;
            kept = true;
            length = k;
            return end - p;
        }
        const std::size_t end = p + L + kFixedSize;
        // Here the length byte is believed instead of the NUL. A sound record inside the span
        // rules that out, since skipping the span would lose it.
        if (end <= n_ && continues(end) && !holds_sound(p + 1, end)) {
            std::size_t bad = 0;
            while (bad < L && address_byte(b_[p + 1 + bad])) ++bad;
            // The address is whole and only its NUL is overwritten, so the record is kept.
            if (L >= 1 && bad == L && b_[p + 1 + L] != '\0') {
                kept = true;
                length = L;
                return L + kFixedSize;
            }
            // The NUL is in place but the address is empty or has a bad byte: the whole span is
            // passed over without a record.
            if (b_[p + 1 + L] == '\0') return L + kFixedSize;
        }
        if (cut_short(p)) return n_ - p;
        std::size_t q = p + 1;
        while (q < n_ && !resynchronises(q)) ++q;
        if (q < n_) q = truest(q, q + at(q) + kFixedSize);
        return q - p;
    }

private:
    std::size_t at(std::size_t i) const { return static_cast<unsigned char>(b_[i]); }
    std::size_t run(std::size_t p) const {
        std::size_t k = 0;
        while (p + 1 + k < n_ && k <= kLongestAddress && address_byte(b_[p + 1 + k])) ++k;
        // A run of 256 address bytes is refused, as one length byte cannot state it.
        return k >= 1 && k <= kLongestAddress && p + 1 + k < n_ && b_[p + 1 + k] == '\0' ? k : 0;
    }
    bool sound(std::size_t p) const {
        if (p >= n_) return false;
        const std::size_t k = run(p);
        return k != 0 && at(p) == k && p + k + kFixedSize <= n_;
    }
    bool continues(std::size_t p) const { return p == n_ || sound(p); }
    bool holds_sound(std::size_t from, std::size_t end) const {
        for (std::size_t q = from; q + kFixedSize + 1 <= end; ++q)
            if (sound(q) && q + at(q) + kFixedSize <= end) return true;
        return false;
    }
    bool learnable_at(std::size_t p) const {
        const std::size_t k = run(p);
        return k != 0 && learnable(b_.substr(p + 1, k));
    }
    bool plain(std::size_t p) const {
        if (!learnable_at(p)) return false;
        for (std::size_t i = 0; i < at(p); ++i) {
            const char c = b_[p + 1 + i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && std::string("._-+@").find(c) == std::string::npos)
                return false;
        }
        return true;
    }
    // A sound shape alone could be chance, so the search also wants a good continuation or a
    // learnable address.
    bool resynchronises(std::size_t p) const {
        if (!sound(p)) return false;
        const std::size_t next = p + at(p) + kFixedSize;
        return continues(next) || learnable_at(p) || recoverable(next);
    }
    bool cut_short(std::size_t p) const {
        if (p >= n_) return false;
        const std::size_t L = at(p);
        if (L == 0 || p + L + kFixedSize <= n_) return false;
        const std::size_t available = n_ - p - 1;
        std::size_t good = 0;
        while (good < L && good < available && address_byte(b_[p + 1 + good])) ++good;
        // With a length byte of 10 and only 4 address bytes left in the file, good and available
        // are both 4: a record cut short.
        return (good == L || good == available) && (available <= L || b_[p + 1 + L] == '\0') &&
               !holds_sound(p + 1, n_);
    }
    // Accepts the kinds of damage that step() can get past without searching, so a neighbour of a
    // damaged record is still trusted as a landing place.
    bool recoverable(std::size_t p) const {
        if (continues(p) || cut_short(p)) return true;
        const std::size_t k = run(p);
        if (k != 0 && p + k + kFixedSize <= n_ && continues(p + k + kFixedSize)) return true;
        if (p >= n_) return false;
        const std::size_t end = p + at(p) + kFixedSize;
        return end <= n_ && continues(end) && b_[p + 1 + at(p)] == '\0';
    }
    std::size_t truest(std::size_t from, std::size_t end) const {
        std::size_t start = from;
        // Length bytes from 33 up are address bytes too, so two sound records can share an end.
        // With '"' (34), '!' (33), 33 more address bytes and a NUL, both starts are sound; the
        // later is 1 byte on and wins. One further than 4 bytes on wins only if it is learnable
        // and the current start is not.
        for (std::size_t later = from + 1; later + kFixedSize < end; ++later) {
            if (!sound(later) || later + at(later) + kFixedSize != end) continue;
            if (later - start <= 4 || (!learnable_at(start) && learnable_at(later))) start = later;
        }
        return start;
    }

    const std::string& b_;
    std::size_t n_;
};

}  // namespace

bool learnable(const std::string& a) {
    static const std::string kAtextMarks = "!#$%&'*+-/=?^_`{|}~";
    if (a.empty() || a.size() > kLongestAddress) return false;
    std::size_t ats = 0;
    for (const char c : a) {
        const bool atext = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           kAtextMarks.find(c) != std::string::npos;
        if (c == '@') ++ats;
        else if (c != '.' && !atext) return false;
    }
    // An address without '@' passes only at exactly 99 characters.
    return ats == 1 || (ats == 0 && a.size() == 99);
}

bool RecordWalk::next(Record& record) {
    if (!done_ && bytes_.empty()) {
        // The whole database, read once.
        char block[4096];
        std::size_t got;
        for (std::size_t at = 0; (got = source_.read(at, sizeof block, block)) > 0; at += got) bytes_.append(block, got);
    }
    // Walk fixes its size when built, so it must come after the bytes are loaded. They include the
    // header, which makes at_ an offset in the file.
    const Walk walk(bytes_);
    while (!done_ && at_ < bytes_.size()) {
        bool kept = false;
        std::size_t length = 0;
        const std::size_t size = walk.step(at_, kept, length);
        if (kept) {
            std::string mended = bytes_.substr(at_, length + kFixedSize);
            mended[0] = static_cast<char>(length);
            return take(mended.data(), length, record);
        }
        at_ += size;
    }
    done_ = true;
    // True when skipped bytes lie behind the last kept record.
    state_.cut = bytes_.size() > state_.stop;
    return false;
}

Scan scan(const std::string& db) {
    InMemoryView source(db);
    RecordWalk walk(source);
    std::vector<Record> records;
    Record record;
    while (walk.next(record)) records.push_back(record);
    // Taken after the loop, because stop and cut are not final before it ends.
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
        // For a record at 41 with a 5-byte address the fields start at 48: good counter, bad
        // counter, last good time, last bad time, 4 bytes each.
        const std::size_t fields = r.offset + 2 + address.size();
        if (verdict == 0)
            return write_le32(db, fields, saturated_plus_one(r.counterGood)) && write_le32(db, fields + 8, now) ? 0 : 1;
        if (verdict == 1)
            return write_le32(db, fields + 4, saturated_plus_one(r.counterBad)) && write_le32(db, fields + 12, now)
                       ? 0
                       : 1;
        // Any other verdict leaves a known address untouched and still succeeds.
        return 0;
    }
    // A new address: whatever follows the last record read gives up its place.
    const Scan& s = walk.state();
    // One more than the header's own count, not the number of records the walk found.
    if (!write_le32(db, kCountOffset, saturated_plus_one(s.recordCount))) return 1;
    // Must come before the append: with stop at 41 in a 100-byte file, a new 23-byte record ends
    // at 64, and the old bytes from there on would otherwise stay behind it.
    if (s.cut && !db.cut(s.stop)) return 1;
    std::string record(1, static_cast<char>(address.size()));
    record += address;
    // The NUL and the four fields, 1 + 16 bytes.
    record.append(17, '\0');
    put_le32(record, address.size() + 2, verdict == 0 ? 1 : 0);
    put_le32(record, address.size() + 6, verdict == 1 ? 1 : 0);
    // A new record gets both times set to now, whichever the verdict, while an update sets just
    // the one that belongs to it.
    put_le32(record, address.size() + 10, now);
    put_le32(record, address.size() + 14, now);
    return db.write(s.stop, record.data(), record.size()) ? 0 : 1;
}

std::string add(std::string db, const std::string& address, short verdict, std::uint32_t now, int& result) {
    // Edits this function's own copy, which is returned even when result is 1.
    InMemory bytes(db);
    result = add(bytes, address, verdict, now);
    return db;
}

}  // namespace model
