// The record walk: how every reader takes a database's records, in place or
// decoded.
#ifndef VELTRAP_RECORD_SCAN_H
#define VELTRAP_RECORD_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "address_db/address_db.h"
#include "address_db/block_reader.h"
#include "address_db/db_format.h"
#include "platform/file_handle.h"

namespace veltrap {

static_assert(1 + 64 <= 1 + kRecordFixedSize + BlockBuffer::kReadSlack,
              "past the shortest record, a block's slack holds the 64 bytes after its length byte");

// A record as the walk hands it out, in place in the walk's block and valid
// until the walk's next step: its address bytes, and its counters decoded
// only when asked. The record's NUL and four fields follow the address, so
// the eight bytes from address() on can always be read, whatever length().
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
// check, the export, AddToDB's search and the tool. It begins at offset 41,
// where the writer puts the first record, and goes on to the end of the file,
// whatever recordCount and firstRecord say. In step it tests each record's
// framing only. Where the bytes are no framed record it looks ahead at most
// two records: a record whose address runs to its NUL and is followed by
// another record (or the end of the file) is read with that length, whatever
// its length byte says; else the walk skips to the next offset from which
// records as learning writes them follow one another (or one ends the file).
// Whatever follows the last record read holds none: an interrupted append,
// or junk. Takes no lock: a record a writer is appending meanwhile is read
// whole or, cut short, ends the walk.
class RecordScan {
public:
    explicit RecordScan(const char* path);
    // Walks stream, open for reading, which the caller keeps open.
    explicit RecordScan(std::FILE* stream);
    RecordScan(const RecordScan&) = delete;
    RecordScan& operator=(const RecordScan&) = delete;

    // False when the file could not be opened.
    bool is_open() const { return stream_ != nullptr; }
    // Fills record with the next one; false at the end of the walk.
    bool next(DBRecord& record);
    // Calls fn(view) for every record of the walk in order, in place, until
    // fn returns false; offset_of(view) tells where the record fn is given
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
            const unsigned char* last = nullptr;
            while (in_step(p, static_cast<std::size_t>(end - p))) {
                last = p;
                const unsigned char* const next = p + p[0] + kRecordFixedSize;
                if (!fn(RecordView(p))) {
                    last_ = last;
                    reader_.consume(static_cast<std::size_t>(next - reader_.data()));
                    return;
                }
                p = next;
            }
            if (last != nullptr) last_ = last;
            reader_.consume(static_cast<std::size_t>(p - reader_.data()));
            const unsigned char* bytes = next_bytes_slowly();
            if (bytes == nullptr || !fn(RecordView(bytes))) return;
        }
    }
    // The file offset of a record for_each hands out, while fn has it.
    std::int64_t offset_of(const RecordView& view) const { return offset_of(view.bytes()); }
    // The file offset of the record last handed out (-1 before the first).
    std::int64_t offset() const { return last_ != nullptr ? offset_of(last_) : lastAt_; }
    // Where the last record handed out ends: offset 41 before the first.
    std::int64_t records_end() const {
        return last_ != nullptr ? offset_of(last_) + last_[0] + static_cast<std::int64_t>(kRecordFixedSize) : lastEnd_;
    }

private:
    // The available bytes at bytes begin a whole record, framed: the walk
    // takes it in step.
    static bool in_step(const unsigned char* bytes, std::size_t available) {
        return available != 0 && available >= bytes[0] + kRecordFixedSize && frames_record_in_block(bytes);
    }
    const unsigned char* next_bytes() {
        const unsigned char* bytes = reader_.data();
        if (in_step(bytes, reader_.available())) return take(bytes[0] + kRecordFixedSize);
        return next_bytes_slowly();
    }
    const unsigned char* next_bytes_slowly();
    // Hands out the size bytes at the reader's place as a record; they stay
    // in place until the next fill. The one store per record is the pointer.
    const unsigned char* take(std::size_t size) {
        const unsigned char* bytes = reader_.data();
        last_ = bytes;
        reader_.consume(size);
        return bytes;
    }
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
    void start();

    File file_;
    std::FILE* stream_ = nullptr;
    const unsigned char* last_ = nullptr;  // the record last handed out, while it is in the block
    std::int64_t lastAt_ = -1;
    std::int64_t lastEnd_ = kFirstRecordOffset;
    bool ended_ = false;
    BlockBuffer block_;
    BlockReader reader_{block_};
};

}  // namespace veltrap

#endif
