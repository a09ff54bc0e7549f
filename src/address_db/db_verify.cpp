#include "address_db/db_verify.h"

#include <algorithm>
#include <cstring>

#include "address_db/db_format.h"
#include "text/text.h"

namespace veltrap {

namespace {

// More wrong signature bytes than this are no damage but another file.
constexpr int kMendableSignatureBytes = 4;
constexpr std::size_t kFixed = kRecordFixedSize;

}  // namespace

DBWalk::DBWalk(const unsigned char* bytes, std::size_t size) : data_(bytes), end_(size), size_(size) { read_header(); }

DBWalk::DBWalk(std::FILE* stream, unsigned char* window, std::size_t windowSize, WalkReadFn onRead, void* context)
    : data_(window), stream_(stream), window_(window), windowSize_(windowSize), onRead_(onRead), context_(context) {
    fill_from(0);
    read_header();
}

// Makes the window hold the file's bytes from keep on, kLookAhead of them at
// least where the file has them; the bytes before keep are let go.
void DBWalk::fill_from(Offset keep) {
    if (stream_ == nullptr || size_ != kSizeUnknown || end_ >= keep + kLookAhead) return;
    const std::size_t kept = static_cast<std::size_t>(end_ - keep);
    std::memmove(window_, window_ + (keep - base_), kept);
    base_ = keep;
    std::size_t held = kept;
    while (held < windowSize_) {
        const std::size_t got = std::fread(window_ + held, 1, windowSize_ - held, stream_);
        if (got == 0) break;
        if (onRead_ != nullptr) onRead_(context_, window_ + held, got);
        held += got;
    }
    end_ = base_ + held;
    if (held < windowSize_) {
        readFailed_ = std::ferror(stream_) != 0;
        size_ = end_;
        check_.fileSize = static_cast<std::int64_t>(size_);
    }
}

void DBWalk::read_header() {
    const std::size_t size = static_cast<std::size_t>(end_ - base_);
    check_.fileSize = static_cast<std::int64_t>(size_ == kSizeUnknown ? end_ : size_);
    if (size < kDBHeaderSize) {
        check_.header = HeaderFault::too_short;
        return;
    }
    const unsigned char* bytes = data_;
    for (std::size_t i = 0; i < kSignatureSize; ++i)
        if (bytes[kSignatureOffset + i] != static_cast<unsigned char>(szDBHeader[i])) ++check_.signatureBytesWrong;
    if (check_.signatureBytesWrong > kMendableSignatureBytes) check_.header = HeaderFault::bad_signature;
    check_.version = bytes[kVersionOffset];
    if (check_.header == HeaderFault::none && check_.version != kDBVersion) check_.header = HeaderFault::bad_version;
    check_.recordCount = load_u32(bytes + kRecordCountOffset);
    check_.firstRecord = load_u16(bytes + kFirstRecordFieldOffset);
    // The writer always puts the first record at 41; a firstRecord that says
    // otherwise is a damaged byte more likely than a header of another size.
    // Behind a header that is not ours the records are walked all the same,
    // for a repair that is told to trust them.
    position_ = kFirstRecordOffset;
    done_ = false;
}

// The length of the address that begins behind the length byte at at: its
// address bytes up to a NUL, 1 to 255 of them; 0 when there is no such address.
// Every start within one stretch of address bytes ends where the stretch
// does: the stretch last found is kept, so that a walk over a long one (a
// file of junk text) looks at each byte once, not once per start.
DBWalk::Offset DBWalk::address_run(Offset at) const {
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
bool DBWalk::sound_at(Offset at) const {
    if (at >= size_) return false;
    const Offset k = address_run(at);
    return k != 0 && byte(at) == k && at + k + kFixed <= size_;
}

// The walk is in step at at: the file ends there or a sound record begins.
bool DBWalk::continues_at(Offset at) const { return at == size_ || sound_at(at); }

// A sound record lies wholly within [from, end): an intact record that a
// jump over these bytes would lose.
bool DBWalk::holds_sound_record(Offset from, Offset end) const {
    for (Offset q = from; q + kFixed + 1 <= end; ++q)
        if (sound_at(q) && q + byte(q) + kFixed <= end) return true;
    return false;
}

void DBWalk::classify(WalkStep& step, Offset& recordLength) {
    const Offset p = position_;
    const Offset k = address_run(p);
    const Offset L = byte(p);
    step.offset = static_cast<std::int64_t>(p);
    if (k != 0 && L == k && p + k + kFixed <= size_) {
        step.finding = Finding::record;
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
                step.finding = Finding::overrun;
                step.detail = static_cast<std::int64_t>(start);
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
            step.finding = Finding::junk;
            recordLength = start - p;
            return;
        }
        step.finding = Finding::length_mended;
        step.detail = static_cast<std::int64_t>(L);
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
            step.finding = Finding::terminator_mended;
            recordLength = L;
            return;
        }
        if (address[L] == '\0') {
            step.finding = Finding::bad_address;
            step.detail = L == 0 ? -1 : static_cast<std::int64_t>(p + 1 + bad);
            recordLength = L;
            return;
        }
    }
    if (cut_short_at(p)) {
        step.finding = Finding::cut_short;
        recordLength = size_ - p;
        return;
    }
    // Junk runs on as far as it may: the window follows it.
    Offset q = p + 1;
    for (fill_from(q); q < size_ && !resynchronises_at(q); fill_from(++q)) {
    }
    if (q < size_) q = truest_start(q, q + byte(q) + kFixed);
    step.finding = Finding::junk;
    recordLength = q - p;
}

// Bytes before a record can read as a length byte and address bytes that run
// on into the record's own address, up to its NUL: a record that seems to
// begin earlier and ends at the same place. Within a time field's width of
// the true start that is the last bytes of the record before it; further
// off, the true record is told by its address of the shape the scanner
// learns, where the longer one is not.
DBWalk::Offset DBWalk::truest_start(Offset from, Offset end) const {
    Offset start = from;
    for (Offset later = from + 1; later + kFixed < end; ++later) {
        if (!sound_at(later) || later + byte(later) + kFixed != end) continue;
        if (later - start <= 4 || (!learnable_at(start) && learnable_at(later))) start = later;
    }
    return start;
}

// The address behind the length byte at at has the shape of one the scanner
// learns: at most kMaxLearnedLength atext characters, dots and exactly one "@".
bool DBWalk::learnable_at(Offset at) const {
    const Offset k = address_run(at);
    const char* address = reinterpret_cast<const char*>(data_ + (at + 1 - base_));
    if (k == 0 || k > kMaxLearnedLength || std::count(address, address + k, '@') != 1) return false;
    for (Offset i = 0; i < k; ++i)
        if (!is_atext(address[i]) && address[i] != '.' && address[i] != '@') return false;
    return true;
}

// After junk, the walk takes up again at a sound record that is followed by
// another (or by the end of the file, or by a record the walk mends or
// drops whole), or that holds an address of the shape the scanner learns.
bool DBWalk::resynchronises_at(Offset at) const {
    if (!sound_at(at)) return false;
    const Offset k = byte(at);
    const Offset next = at + k + kFixed;
    if (continues_at(next)) return true;
    return learnable_at(at) || recoverable_at(next);
}

// The file ends inside a record that begins at at: what there is of it
// looks like one.
bool DBWalk::cut_short_at(Offset at) const {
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
bool DBWalk::recoverable_at(Offset at) const {
    if (continues_at(at) || cut_short_at(at)) return true;
    const Offset run = address_run(at);
    if (run != 0 && at + run + kFixed <= size_ && continues_at(at + run + kFixed)) return true;
    const Offset end = at + byte(at) + kFixed;
    return end <= size_ && continues_at(end) && byte(at + 1 + byte(at)) == '\0';
}

// A learnable address of letters, digits, "." "_" "-" "+" and its "@" alone,
// as nearly every real one is.
bool DBWalk::plain_address_at(Offset at) const {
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

bool DBWalk::next(WalkStep& step, DBRecord& record) {
    fill_from(position_);
    if (done_ || position_ >= size_) {
        done_ = true;
        return false;
    }
    step = WalkStep{};
    Offset length = 0;
    const Offset p = position_;
    classify(step, length);
    if (keeps_record(step.finding)) {
        // decode_record takes the record as it should lie: the length mended.
        unsigned char mended[kMaxRecordSize];
        mended[0] = static_cast<unsigned char>(length);
        std::memcpy(mended + 1, data_ + (p + 1 - base_), static_cast<std::size_t>(length) + kFixed - 1);
        decode_record(mended, record);
        ++check_.records;
        if (step.finding != Finding::record) ++check_.mendedRecords;
        step.size = static_cast<std::int64_t>(length + kFixed);
    } else {
        step.size = static_cast<std::int64_t>(step.finding == Finding::bad_address ? length + kFixed : length);
        if (step.finding == Finding::bad_address || step.finding == Finding::overrun) ++check_.droppedRecords;
        check_.droppedBytes += step.size;
    }
    if (step.finding != Finding::record) ++check_.findings;
    position_ = p + static_cast<Offset>(step.size);
    lastSize_ = step.size;
    return true;
}

const unsigned char* DBWalk::step_bytes(std::size_t& available) const {
    const Offset at = position_ - static_cast<Offset>(lastSize_);
    const Offset held = end_ - at;
    available = held < kMaxRecordSize ? static_cast<std::size_t>(held) : kMaxRecordSize;
    return data_ + (at - base_);
}

}  // namespace veltrap
