#include "address_db/record_scan.h"

#include "address_db/db_format.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "text/text.h"

namespace veltrap {

namespace {

constexpr std::size_t kFixed = kRecordFixedSize;
static_assert(RecordScan::kLookAhead <= BlockBuffer::kOwnSize, "the smallest block holds the look-ahead");
// A classification reads at most four records and an address run past the
// place it judges: the look-ahead holds them.
static_assert(4 * kMaxRecordSize + kMaxAddressLength + 2 <= RecordScan::kLookAhead, "the look-ahead holds a step");

}  // namespace

RecordScan::RecordScan(const char* path) : file_(path, "rb"), stream_(file_.get()) {
    if (stream_ == nullptr) return;
    std::setvbuf(stream_, nullptr, _IONBF, 0);  // the block reader is the buffer
    if (seek_to(stream_, kFirstRecordOffset)) reader_.start(stream_);
    else ended_ = true;
}

RecordScan::RecordScan(std::FILE* stream, ReadFn onRead, void* context) : stream_(stream) {
    reader_.observe(onRead, context);
    reader_.start(stream_);
}

bool RecordScan::next(DBRecord& record) {
    WalkStep s;
    while (next_step(s, record))
        if (keeps_record(s.finding)) return true;
    return false;
}

bool RecordScan::next_step(WalkStep& s, DBRecord& record) {
    const unsigned char* p = reader_.data();
    const unsigned char* const end = p + reader_.available();
    if (p != end && sound_in_block(p, end) && sound_in_block(p + p[0] + kFixed, end)) {
        // In step, as for_each takes it.
        const std::size_t size = p[0] + kFixed;
        s = WalkStep{Finding::record, offset_of(p), static_cast<std::int64_t>(size), 0};
        stepBytes_ = p;
        stepAvailable_ = std::min<std::size_t>(static_cast<std::size_t>(end - p), kMaxRecordSize);
        last_ = p;
        reader_.consume(size);
        decode_record(p, record);
        return true;
    }
    if (!step(s)) return false;
    if (keeps_record(s.finding)) decode_record(last_, record);
    return true;
}

const unsigned char* RecordScan::next_kept_slowly() {
    WalkStep s;
    while (step(s))
        if (keeps_record(s.finding)) return last_;
    return nullptr;
}

// Makes the block hold the file's bytes from keep on, kLookAhead of them at
// least where the file has them; the bytes before keep are let go.
void RecordScan::fill_from(Offset keep) {
    reader_.consume(static_cast<std::size_t>(keep - base_));
    base_ = keep;
    if (size_ == kSizeUnknown && end_ < keep + kLookAhead) {
        note_last_record();
        if (!reader_.fill(kLookAhead)) size_ = keep + reader_.available();
    }
    data_ = reader_.data();
    end_ = base_ + reader_.available();
}

bool RecordScan::step(WalkStep& s) {
    if (ended_) return false;
    base_ = static_cast<Offset>(offset_of(reader_.data()));
    end_ = base_;  // the block's bytes are judged afresh
    fill_from(base_);
    const Offset p = base_;
    if (p >= size_) {
        ended_ = true;
        stepBytes_ = nullptr;
        stepAvailable_ = 0;
        return false;
    }
    s = WalkStep{};
    Offset length = 0;
    const unsigned char* const blockEnd = data_ + (end_ - base_);
    if (sound_in_block(data_, blockEnd) && sound_in_block(data_ + data_[0] + kFixed, blockEnd)) {
        length = data_[0];  // in step now that the block is filled: as classify finds it, and sooner
        s.offset = static_cast<std::int64_t>(p);
    } else {
        classify(s, length);
    }
    // The classification may have moved the block on past junk.
    const unsigned char* bytes = p >= base_ ? data_ + (p - base_) : nullptr;
    if (keeps_record(s.finding)) {
        s.size = static_cast<std::int64_t>(length + kFixed);
        if (s.finding == Finding::record) {
            last_ = bytes;
        } else {
            // Handed out as it should lie: the length and the NUL mended.
            note_last_record();
            mended_[0] = static_cast<unsigned char>(length);
            std::memcpy(mended_ + 1, bytes + 1, static_cast<std::size_t>(length) + kFixed - 1);
            mended_[1 + length] = 0;
            mendedAt_ = static_cast<std::int64_t>(p);
            last_ = mended_;
        }
    } else {
        s.size = static_cast<std::int64_t>(s.finding == Finding::bad_address ? length + kFixed : length);
    }
    const Offset next = p + static_cast<Offset>(s.size);
    stepBytes_ = s.finding == Finding::junk ? nullptr : bytes;
    stepAvailable_ = stepBytes_ == nullptr ? 0 : static_cast<std::size_t>(std::min<Offset>(end_ - p, kMaxRecordSize));
    reader_.consume(static_cast<std::size_t>(next - base_));
    base_ = next;
    return true;
}

// The length of the address that begins behind the length byte at at: its
// address bytes up to a NUL, 1 to 255 of them; 0 when there is no such address.
// Every start within one stretch of address bytes ends where the stretch
// does: the stretch last found is kept, so that a walk over a long one (a
// file of junk text) looks at each byte once, not once per start.
RecordScan::Offset RecordScan::address_run(Offset at) const {
    const Offset from = at + 1;
    if (from >= size_ || !is_address_byte(byte(from))) return 0;
    if (from < stretchFrom_ || from >= stretchEnd_) {
        stretchFrom_ = stretchEnd_ = from;
        stretchEnded_ = false;
    }
    // A stretch longer than any address ends no address: it is read no further.
    const Offset limit = from + kMaxAddressLength + 1;
    while (!stretchEnded_ && stretchEnd_ < limit) {
        if (stretchEnd_ >= size_ || !is_address_byte(byte(stretchEnd_))) stretchEnded_ = true;
        else ++stretchEnd_;
    }
    if (!stretchEnded_) return 0;
    const Offset k = stretchEnd_ - from;
    return k <= kMaxAddressLength && stretchEnd_ < size_ && byte(stretchEnd_) == '\0' ? k : 0;
}

// A record whose length byte agrees with its address, whole in the file.
bool RecordScan::sound_at(Offset at) const {
    if (at >= size_) return false;
    const Offset k = address_run(at);
    return k != 0 && byte(at) == k && at + k + kFixed <= size_;
}

// The walk is in step at at: the file ends there or a sound record begins.
bool RecordScan::continues_at(Offset at) const { return at == size_ || sound_at(at); }

// A sound record lies wholly within [from, end): an intact record that a
// jump over these bytes would lose.
bool RecordScan::holds_sound_record(Offset from, Offset end) const {
    for (Offset q = from; q + kFixed + 1 <= end; ++q)
        if (sound_at(q) && q + byte(q) + kFixed <= end) return true;
    return false;
}

void RecordScan::classify(WalkStep& s, Offset& recordLength) {
    const Offset p = base_;
    const Offset k = address_run(p);
    const Offset L = byte(p);
    s.offset = static_cast<std::int64_t>(p);
    if (k != 0 && L == k && p + k + kFixed <= size_) {
        s.finding = Finding::record;
        recordLength = k;
        // A file spliced inside this record's fields: the next record begins
        // among them, and what this one would read as fields is not its own.
        const Offset end = p + k + kFixed;
        if (continues_at(end)) return;
        for (Offset q = p + k + 2; q < end; ++q) {
            if (!resynchronises_at(q)) continue;
            // Time bytes can pass for a record too: the overrunning record
            // wins only with an address of the plainest kind and a record or
            // the end of the file behind it.
            const Offset start = truest_start(q, q + byte(q) + kFixed);
            if (start < end && plain_address_at(start) && recoverable_at(start + byte(start) + kFixed)) {
                s.finding = Finding::overrun;
                s.detail = static_cast<std::int64_t>(start);
                recordLength = start - p;
            }
            return;
        }
        return;
    }
    // The address says where the record ends, whatever its length byte says.
    if (k != 0 && p + k + kFixed <= size_ && continues_at(p + k + kFixed)) {
        // A sound record that ends at the same place is the truer one: its
        // length byte agrees, where this one's does not.
        const Offset end = p + k + kFixed;
        Offset start = p + 1;
        while (start + kFixed < end && !(sound_at(start) && start + byte(start) + kFixed == end)) ++start;
        start = start + kFixed < end ? truest_start(start, end) : p;
        if (start != p) {
            s.finding = Finding::junk;
            recordLength = start - p;
            return;
        }
        s.finding = Finding::length_mended;
        s.detail = static_cast<std::int64_t>(L);
        recordLength = k;
        return;
    }
    // The length byte frames a record that the walk goes on behind.
    const Offset end = p + L + kFixed;
    if (end <= size_ && continues_at(end) && !holds_sound_record(p + 1, end)) {
        const unsigned char* address = data_ + (p + 1 - base_);
        Offset bad = 0;
        while (bad < L && is_address_byte(address[bad])) ++bad;
        if (L >= 1 && bad == L && address[L] != '\0') {
            s.finding = Finding::terminator_mended;
            recordLength = L;
            return;
        }
        if (address[L] == '\0') {
            s.finding = Finding::bad_address;
            s.detail = L == 0 ? -1 : static_cast<std::int64_t>(p + 1 + bad);
            recordLength = L;
            return;
        }
    }
    if (cut_short_at(p)) {
        s.finding = Finding::cut_short;
        recordLength = size_ - p;
        return;
    }
    // Junk runs on as far as it may: the block follows it.
    Offset q = p + 1;
    for (fill_from(q); q < size_ && !resynchronises_at(q); fill_from(++q)) {
    }
    if (q < size_) q = truest_start(q, q + byte(q) + kFixed);
    s.finding = Finding::junk;
    recordLength = q - p;
}

// Bytes before a record can read as a length byte and address bytes that run
// on into the record's own address, up to its NUL: a record that seems to
// begin earlier and ends at the same place. Within a time field's width of
// the true start that is the last bytes of the record before it; further
// off, the true record is told by its address of the shape the scanner
// learns, where the longer one is not.
RecordScan::Offset RecordScan::truest_start(Offset from, Offset end) const {
    Offset start = from;
    for (Offset later = from + 1; later + kFixed < end; ++later) {
        if (!sound_at(later) || later + byte(later) + kFixed != end) continue;
        if (later - start <= 4 || (!learnable_at(start) && learnable_at(later))) start = later;
    }
    return start;
}

// The address behind the length byte at at has the shape of one learning
// writes (learnable_address).
bool RecordScan::learnable_at(Offset at) const {
    const Offset k = address_run(at);
    return k != 0 && learnable_address(reinterpret_cast<const char*>(data_ + (at + 1 - base_)), k);
}

// After junk, the walk takes up again at a sound record that is followed by
// another (or by the end of the file, or by a record the walk mends or
// drops whole), or that holds an address of the shape the scanner learns.
bool RecordScan::resynchronises_at(Offset at) const {
    if (!sound_at(at)) return false;
    const Offset k = byte(at);
    const Offset next = at + k + kFixed;
    if (continues_at(next)) return true;
    return learnable_at(at) || recoverable_at(next);
}

// The file ends inside a record that begins at at: what there is of it
// looks like one.
bool RecordScan::cut_short_at(Offset at) const {
    if (at >= size_) return false;
    const Offset L = byte(at);
    if (L == 0 || at + L + kFixed <= size_) return false;
    const Offset available = size_ - at - 1;
    Offset good = 0;
    while (good < L && good < available && is_address_byte(byte(at + 1 + good))) ++good;
    const bool addressFits = good == L || good == available;
    const bool nulFits = available <= L || byte(at + 1 + L) == '\0';
    return addressFits && nulFits && !holds_sound_record(at + 1, size_);
}

// At at the walk finds a record it keeps or mends, or drops as one record,
// or the end of the file.
bool RecordScan::recoverable_at(Offset at) const {
    if (continues_at(at) || cut_short_at(at)) return true;
    const Offset run = address_run(at);
    if (run != 0 && at + run + kFixed <= size_ && continues_at(at + run + kFixed)) return true;
    const Offset end = at + byte(at) + kFixed;
    return end <= size_ && continues_at(end) && byte(at + 1 + byte(at)) == '\0';
}

// A learnable address of letters, digits, "." "_" "-" "+" and its "@" alone,
// as nearly every real one is.
bool RecordScan::plain_address_at(Offset at) const {
    if (!learnable_at(at)) return false;
    const unsigned char* address = data_ + (at + 1 - base_);
    for (Offset i = 0; i < byte(at); ++i) {
        const unsigned char c = address[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-' || c == '+' || c == '@';
        if (!plain) return false;
    }
    return true;
}

void decode_record(const unsigned char* bytes, DBRecord& record) {
    const std::size_t length = bytes[0];
    std::memcpy(record.address, bytes + 1, length);
    record.address[length] = '\0';  // the stored NUL byte is not trusted
    record.addressLength = static_cast<std::uint8_t>(length);
    const unsigned char* fields = bytes + 2 + length;
    record.counterGood = load_u32(fields);
    record.counterBad = load_u32(fields + 4);
    record.lastGood = load_u32(fields + 8);
    record.lastBad = load_u32(fields + 12);
}

}  // namespace veltrap
