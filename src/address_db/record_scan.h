// The record walk: how every reader takes a database's records, in place or
// decoded, and how veltrap-db learns what else the file holds.
#ifndef VELTRAP_RECORD_SCAN_H
#define VELTRAP_RECORD_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "address_db/address_db.h"
#include "address_db/block_reader.h"
#include "address_db/record_framing.h"
#include "platform/file_handle.h"

namespace veltrap {

static_assert(1 + 64 <= 1 + kRecordFixedSize + BlockBuffer::kReadSlack,
              "past the shortest record, a block's slack holds the 64 bytes after its length byte");

// What the walk meets at one place in the file.
enum class Finding : std::uint8_t {
    record,             // a sound record: kept
    length_mended,      // the length byte disagrees with the address before its NUL: kept, length mended
    terminator_mended,  // the byte after the address is not NUL: kept, NUL restored
    bad_address,        // a record whose address is empty or holds a NUL or control byte: dropped
    overrun,            // a record whose fields another record begins among: dropped
    junk,               // bytes that hold no record: dropped
    cut_short,          // the beginning of a record the file ends inside: dropped
};

constexpr bool keeps_record(Finding f) {
    return f == Finding::record || f == Finding::length_mended || f == Finding::terminator_mended;
}

struct WalkStep {
    Finding finding = Finding::record;
    std::int64_t offset = 0;  // where it begins in the file
    std::int64_t size = 0;    // the bytes it covers
    // length_mended: the length byte's value; bad_address: offset of the
    // first byte an address cannot hold, or -1 for an empty address;
    // overrun: where the record begins that cuts this one short.
    std::int64_t detail = 0;
};

// A record as the walk hands it out, in place in the walk's block (or, when
// the walk mended it, in a copy of the walk's) and valid until the walk's
// next step: its address bytes, and its counters decoded only when asked.
// The record's NUL and four fields follow the address, and the block's
// slack them, so the 64 bytes after the length byte can always be read,
// whatever length(), and 128 for an address of 64 bytes or more.
class RecordView {
public:
    RecordView() = default;
    explicit RecordView(const unsigned char* bytes) : bytes_(bytes) {}

    std::uint8_t length() const { return bytes_[0]; }
    const unsigned char* bytes() const { return bytes_; }  // the length byte
    const unsigned char* address() const { return bytes_ + 1; }
    void decode(DBRecord& record) const { decode_record(bytes_, record); }

private:
    const unsigned char* bytes_ = nullptr;
};

// The one walk of a database's records, in file order, for every reader: the
// check, the export, AddToDB's search, explain and every command of
// veltrap-db. It begins at offset 41, where the writer puts the first
// record, and goes on to the end of the file, whatever recordCount and
// firstRecord say.
//
// A record is told by its address: bytes from 0x21 to 0x7E up to a NUL. So
// the address itself says how long it is, and the length byte only has to
// agree with it. A sound record (its length byte agrees, the file holds it
// whole) followed by another or by the end of the file is taken in step, by
// a test of its bytes only. Anywhere else the walk looks ahead at most a few
// records (kLookAhead bytes) and classifies what it finds (Finding): a
// record whose length byte or NUL is damaged is mended, a record that holds
// a byte no address holds or that another record begins inside is dropped,
// and after bytes that hold no record it takes up again at the first sound
// record that another record follows, or that holds an address of the shape
// learning writes, so that a damaged byte costs at most the record it lies
// in. Takes no lock: a record a writer is appending meanwhile is read whole
// or, cut short, ends the walk.
class RecordScan {
public:
    // Sees every byte the walk reads from its stream, once, in order.
    using ReadFn = BlockReader::ReadFn;

    explicit RecordScan(const char* path);
    // Walks stream, open for reading and standing at offset 41 (its header
    // read), which the caller keeps open; onRead, when given, sees every
    // byte read from there on.
    explicit RecordScan(std::FILE* stream, ReadFn onRead = nullptr, void* context = nullptr);
    RecordScan(const RecordScan&) = delete;
    RecordScan& operator=(const RecordScan&) = delete;

    // False when the file could not be opened.
    bool is_open() const { return stream_ != nullptr; }
    // Fills record with the next one kept; false at the end of the walk.
    bool next(DBRecord& record);
    // The next step of the walk, whatever it finds; fills record when the
    // step keeps one (keeps_record). False at the end of the walk, which has
    // then read the stream to its end.
    bool next_step(WalkStep& step, DBRecord& record);
    // The first bytes of the last step (at most kMaxRecordSize, fewer where
    // the file ends, and for a record taken in step at least its own; none
    // for junk), as the file holds them; valid until the next step.
    const unsigned char* step_bytes(std::size_t& available) const {
        available = stepAvailable_;
        return stepBytes_;
    }
    // Calls fn(view) for every record kept, in order, in place, until fn
    // returns false; offset_of(view) tells where the record fn is given
    // lies, and once the walk returns, offset() and records_end() tell of the
    // last record it handed out. Inline, for the readers that take every
    // record: while the records are in step the block's cursor stays in a
    // register rather than in the reader, so that finding a record waits
    // only on the length byte before it.
    template <typename Fn>
    void for_each(Fn&& fn) {
        for (;;) {
            const unsigned char* p = reader_.data();
            const unsigned char* const end = p + reader_.available();
            if (reader_.available() != 0 && sound_in_block(p, end)) {
                for (;;) {
                    // A record whole in the block ends at end at the latest.
                    const unsigned char* const next = p + p[0] + kRecordFixedSize;
                    if (!sound_in_block(next, end)) break;  // what follows decides: the slow step judges p
                    last_ = p;
                    if (!fn(RecordView(p))) {
                        reader_.consume(static_cast<std::size_t>(next - reader_.data()));
                        return;
                    }
                    p = next;
                }
            }
            reader_.consume(static_cast<std::size_t>(p - reader_.data()));
            const unsigned char* bytes = next_kept_slowly();
            if (bytes == nullptr || !fn(RecordView(bytes))) return;
        }
    }
    // The file offset of a record the walk hands out, while the reader has it.
    std::int64_t offset_of(const RecordView& view) const {
        return view.bytes() == mended_ ? mendedAt_ : offset_of(view.bytes());
    }
    // The file offset of the record last handed out (-1 before the first).
    std::int64_t offset() const { return last_ != nullptr ? offset_of(RecordView(last_)) : lastAt_; }
    // Where the last record handed out ends: offset 41 before the first.
    std::int64_t records_end() const {
        return last_ != nullptr ? offset() + last_[0] + static_cast<std::int64_t>(kRecordFixedSize) : lastEnd_;
    }

    // How far past the start of a step the walk may look.
    static constexpr std::size_t kLookAhead = 2048;

private:
    using Offset = std::uint64_t;  // a place in the file
    static constexpr Offset kSizeUnknown = UINT64_MAX;

    // A sound record lies whole in the block at p, which is end at most (a
    // block's slack can be read past its end).
    static bool sound_in_block(const unsigned char* p, const unsigned char* end) {
        return static_cast<std::size_t>(end - p) >= p[0] + kRecordFixedSize && sound_record_in_block(p);
    }
    // The next record kept, past the place the block's cursor stands at,
    // which for_each did not take in step.
    const unsigned char* next_kept_slowly();
    // One step at the block's cursor: classifies what lies there and moves
    // past it. False at the end of the file.
    bool step(WalkStep& step);
    std::int64_t offset_of(const unsigned char* p) const {
        return kFirstRecordOffset + static_cast<std::int64_t>(reader_.distance_of(p));
    }
    // Keeps where the last record lies before a fill moves the block's bytes.
    void note_last_record() {
        if (last_ == nullptr) return;
        lastAt_ = offset();
        lastEnd_ = records_end();
        last_ = nullptr;
    }

    // The classification, over the bytes the block holds: the file's
    // [base_, end_) at data_; size_ is the file's size once its end is read.
    unsigned char byte(Offset at) const { return data_[at - base_]; }
    void fill_from(Offset keep);
    Offset address_run(Offset at) const;
    bool sound_at(Offset at) const;
    bool continues_at(Offset at) const;
    bool holds_sound_record(Offset from, Offset end) const;
    bool resynchronises_at(Offset at) const;
    Offset truest_start(Offset from, Offset end) const;
    bool learnable_at(Offset at) const;
    bool plain_address_at(Offset at) const;
    bool recoverable_at(Offset at) const;
    bool cut_short_at(Offset at) const;
    void classify(WalkStep& step, Offset& recordLength);

    File file_;
    std::FILE* stream_ = nullptr;
    const unsigned char* last_ = nullptr;  // the record last handed out, while it is in the block or mended_
    std::int64_t lastAt_ = -1;
    std::int64_t lastEnd_ = kFirstRecordOffset;
    bool ended_ = false;
    const unsigned char* stepBytes_ = nullptr;
    std::size_t stepAvailable_ = 0;
    const unsigned char* data_ = nullptr;
    Offset base_ = kFirstRecordOffset, end_ = kFirstRecordOffset, size_ = kSizeUnknown;
    // The stretch of address bytes last found: [stretchFrom_, stretchEnd_),
    // ending there when stretchEnded_, else running on at least that far.
    mutable Offset stretchFrom_ = 0, stretchEnd_ = 0;
    mutable bool stretchEnded_ = false;
    // A record the walk mended, as it should lie, with room for the reads
    // a RecordView allows.
    std::int64_t mendedAt_ = -1;
    unsigned char mended_[kMaxRecordSize + BlockBuffer::kReadSlack] = {};
    BlockBuffer block_;
    BlockReader reader_{block_};
};

}  // namespace veltrap

#endif
