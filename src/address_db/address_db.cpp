#include "address_db/address_db.h"

#include <cstring>
#include <ctime>

#include "address_db/db_verify.h"
#include "platform/platform.h"

namespace veltrap {

namespace {

// recordCount and firstRecord, read from offset 35.
struct CountAndStart {
    std::uint32_t recordCount;
    std::uint16_t firstRecord;
};

bool read_count_and_start(std::FILE* f, CountAndStart& out) {
    unsigned char bytes[6];
    if (std::fseek(f, kRecordCountOffset, SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes)
        return false;
    out.recordCount = load_u32(bytes);
    out.firstRecord = load_u16(bytes + 4);
    return true;
}

bool write_u32_at(std::FILE* f, long offset, std::uint32_t value) {
    unsigned char bytes[4];
    store_u32(bytes, value);
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
}

// Creates the empty database. It is written to a new file beside the
// database, made exclusively, and put in place only whole and only where
// nothing is yet, so that a full disk or a kill at the first start never
// leaves a file too short to be a database (which a start would then refuse
// for good), and a link planted at any name never leads the write into
// another file; under the writer lock, so that two hosts starting at once
// make it once.
bool create_empty_db(const char* path) {
    WriterLock lock(path);
    if (!lock.held()) return false;
    if (file_exists(path)) return true;  // made meanwhile by another start: validated next
    // A path with no room for the new file's suffix (longer than the plug-in's
    // own ever is) is made in place, as exclusively, and taken away again
    // when its write fails.
    char newPath[kMaxPath];
    const bool beside = new_name_beside(path, newPath, sizeof newPath, 0);
    File f(beside ? create_new_beside(path, newPath, sizeof newPath, false) : create_new_file(path, false));
    if (!f) return false;
    const char* const written = beside ? newPath : path;
    std::setvbuf(f.get(), nullptr, _IONBF, 0);  // one write; the C runtime would allocate a buffer
    unsigned char header[kDBHeaderSize];
    encode_db_header(header, 0);
    const bool whole = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
    const bool closed = f.close() && whole;
    if (closed && (!beside || place_new_file(newPath, path))) return true;
    std::remove(written);
    // One that veltrap-db create (which takes no lock) put there meanwhile is validated next.
    return closed && beside && file_exists(path);
}

}  // namespace

void encode_db_header(unsigned char (&header)[kDBHeaderSize], std::uint32_t recordCount) {
    std::memcpy(header + kSignatureOffset, szDBHeader, kSignatureSize);
    header[kVersionOffset] = kDBVersion;
    store_u32(header + kRecordCountOffset, recordCount);
    header[kFirstRecordFieldOffset] = static_cast<unsigned char>(kFirstRecordOffset & 0xFF);
    header[kFirstRecordFieldOffset + 1] = static_cast<unsigned char>(kFirstRecordOffset >> 8);
}

std::size_t encode_record(unsigned char* out, const char* address, std::uint8_t length, std::uint32_t counterGood,
                          std::uint32_t counterBad, std::uint32_t lastGood, std::uint32_t lastBad) {
    out[0] = length;
    std::memcpy(out + 1, address, length);
    unsigned char* fields = out + 1 + length;
    *fields++ = '\0';
    store_u32(fields, counterGood);
    store_u32(fields + 4, counterBad);
    store_u32(fields + 8, lastGood);
    store_u32(fields + 12, lastBad);
    return kRecordFixedSize + length;
}

bool db_bootstrap(const char* path) {
    if (path[0] == '\0') return false;
    if (!file_exists(path) && !create_empty_db(path)) return false;

    File f(path, "rb");
    if (!f) return false;
    std::setvbuf(f.get(), nullptr, _IONBF, 0);  // the C runtime would allocate a buffer
    unsigned char header[kDBHeaderSize];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) return false;
    if (std::memcmp(header + kSignatureOffset, szDBHeader, kSignatureSize) != 0) return false;
    if (header[kVersionOffset] != kDBVersion) return false;
    return load_u16(header + kFirstRecordFieldOffset) > 40;
}

RecordScan::RecordScan(const char* path) : file_(path, "rb") {
    if (!file_) return;
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // the block reader is the buffer
    CountAndStart header{};
    if (!read_count_and_start(file_.get(), header) || std::fseek(file_.get(), header.firstRecord, SEEK_SET) != 0)
        return;
    reader_.start(file_.get());
    remaining_ = header.recordCount;
}

bool RecordScan::next(DBRecord& record) {
    const unsigned char* bytes = next_bytes();
    if (bytes == nullptr) return false;
    decode_record(bytes, record);
    return true;
}

const unsigned char* RecordScan::next_bytes_after_fill() {
    // The length byte, the address with its NUL, then the four fields.
    if (!reader_.fill(1) || !reader_.fill(reader_.data()[0] + kRecordFixedSize)) {
        remaining_ = 0;
        return nullptr;
    }
    const unsigned char* bytes = reader_.data();
    reader_.consume(bytes[0] + kRecordFixedSize);  // the bytes stay in place until the next fill
    --remaining_;
    return bytes;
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

namespace {

// Where one address of a write is counted: the record's counterGood, once
// the search or an append has found it.
struct Target {
    long fields = -1;
    std::uint32_t counterGood = 0;
    std::uint32_t counterBad = 0;
};

// Whether the bytes could be (the start of) a record that learning wrote: a
// length byte above 0, address bytes as the scanner takes them, and the
// NUL after them, as far as the bytes go. Only behind records like that is
// a cut-short tail known to be an interrupted append and not whole records
// read out of step behind a damaged length byte.
bool learned_record_start(const unsigned char* bytes, std::size_t available) {
    if (available == 0 || bytes[0] == 0) return false;
    const std::size_t length = bytes[0];
    for (std::size_t i = 1; i <= length && i < available; ++i)
        if (!is_address_byte(bytes[i])) return false;
    return available <= 1 + length || bytes[1 + length] == 0;
}

// Whether the records from offset from up to offset to all look as learning
// writes them: read again only when a cut-short tail is to be reused, so
// that the search itself tests one byte a record.
bool records_as_learned(std::FILE* f, BlockBuffer& block, long from, long to) {
    if (std::fseek(f, from, SEEK_SET) != 0) return false;
    BlockReader reader(block);
    reader.start(f);
    for (long position = from; position < to;) {
        if (!reader.fill(1)) return false;
        const std::size_t size = reader.data()[0] + kRecordFixedSize;
        if (!reader.fill(size) || !learned_record_start(reader.data(), size)) return false;
        reader.consume(size);
        position += static_cast<long>(size);
    }
    return true;
}

bool same_address(const AddressBytes& a, const AddressBytes& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// Raises the verdict's counter of a found record and sets its time, in place.
bool count_in_place(std::FILE* f, Target& t, short verdict, std::uint32_t now) {
    if (verdict == 0) {
        t.counterGood = saturating_increment(t.counterGood);
        return write_u32_at(f, t.fields, t.counterGood) && write_u32_at(f, t.fields + 8, now);
    }
    if (verdict == 1) {
        t.counterBad = saturating_increment(t.counterBad);
        return write_u32_at(f, t.fields + 4, t.counterBad) && write_u32_at(f, t.fields + 12, now);
    }
    return true;  // an erroneous verdict counts nothing
}

// Appends the record of a new address at offset at, which is the end of the
// file (end) or where a record cut short by an interrupted append begins,
// after raising recordCount as read right now. When a write fails, the file
// gets back its length, its cut-short tail and its recordCount.
bool append_record(std::FILE* f, const AddressBytes& address, short verdict, std::uint32_t now, long at, long end,
                   Target& t) {
    unsigned char count[4];
    unsigned char tail[kMaxRecordSize];
    const std::size_t tailSize = static_cast<std::size_t>(end - at);  // less than a record: it was cut short
    if (tailSize > sizeof tail || std::fseek(f, kRecordCountOffset, SEEK_SET) != 0 ||
        std::fread(count, 1, sizeof count, f) != sizeof count)
        return false;
    if (tailSize > 0 && (std::fseek(f, at, SEEK_SET) != 0 || std::fread(tail, 1, tailSize, f) != tailSize))
        return false;

    unsigned char record[kMaxRecordSize];
    const std::uint8_t length = static_cast<std::uint8_t>(address.length);
    t = {at + 2 + static_cast<long>(length), verdict == 0 ? 1u : 0u, verdict == 1 ? 1u : 0u};
    const std::size_t size = encode_record(record, address.bytes, length, t.counterGood, t.counterBad, now, now);
    bool ok = write_u32_at(f, kRecordCountOffset, saturating_increment(load_u32(count)));
    ok = ok && (tailSize == 0 || truncate_file(f, at)) && std::fseek(f, at, SEEK_SET) == 0 &&
         std::fwrite(record, 1, size, f) == size && std::fflush(f) == 0;
    if (ok) return true;

    // A full disk, or a failing device: put the file back as it was.
    std::clearerr(f);
    truncate_file(f, at);
    if (tailSize > 0 && std::fseek(f, at, SEEK_SET) == 0) std::fwrite(tail, 1, tailSize, f);
    if (std::fseek(f, kRecordCountOffset, SEEK_SET) == 0) std::fwrite(count, 1, sizeof count, f);
    std::fflush(f);
    return false;
}

}  // namespace

int add_to_db(const char* path, const char* address, unsigned long length, short verdict, std::uint32_t now) {
    const AddressBytes one{address, length};
    return add_all_to_db(path, &one, 1, verdict, now);
}

int add_all_to_db(const char* path, const AddressBytes* addresses, std::size_t count, short verdict,
                  std::uint32_t now) {
    const WriterLock lock(path);
    return lock.held() ? add_all_to_db_held(path, addresses, count, verdict, now) : 1;
}

int add_all_to_db_held(const char* path, const AddressBytes* addresses, std::size_t count, short verdict,
                       std::uint32_t now) {
    if (count > kMaxAddressesPerWrite) count = kMaxAddressesPerWrite;
    AddressBytes batch[kMaxAddressesPerWrite];
    std::uint8_t firstOf[kMaxAddressesPerWrite];  // the first address of the batch equal to this one
    std::size_t unresolved = 0;
    bool lengthAsked[256] = {};  // a record of another length is no candidate: one test per record
    for (std::size_t i = 0; i < count; ++i) {
        batch[i] = {addresses[i].bytes, addresses[i].length > 255 ? 255 : addresses[i].length};
        firstOf[i] = static_cast<std::uint8_t>(i);
        for (std::size_t j = 0; j < i; ++j) {
            if (same_address(batch[i], batch[j])) {
                firstOf[i] = firstOf[j];
                break;
            }
        }
        if (firstOf[i] == i) ++unresolved;
        lengthAsked[batch[i].length] = true;
    }

    // Never through a link: the file it leads to may be anyone's.
    File file(open_unlinked_for_update(path));
    if (!file) return 1;
    std::FILE* f = file.get();
    std::setvbuf(f, nullptr, _IONBF, 0);  // the block reader is the buffer

    CountAndStart header{};
    if (!read_count_and_start(f, header)) return 1;  // no header to find the records by
    // A firstRecord inside the header (damage: the plug-in's start refuses
    // it too) would have the search read the header as records, and an
    // append cut the file back into it.
    if (header.firstRecord < kFirstRecordOffset) return 1;

    // One pass finds every address of the batch; it also notes where a
    // cut-short last record begins.
    Target targets[kMaxAddressesPerWrite];
    long appendAt = -1;  // -1: the end of the file
    // Every record so far had an address and its NUL where its length byte
    // says; their address bytes are looked at only when a tail is to be reused.
    bool framed = true;
    long position = header.firstRecord;
    if (std::fseek(f, position, SEEK_SET) != 0) return 1;
    BlockBuffer block;
    BlockReader reader(block);
    reader.start(f);
    for (std::uint32_t n = 0; n < header.recordCount && unresolved > 0; ++n) {
        if (!reader.fill(1)) break;
        const std::size_t stored = reader.data()[0];
        const std::size_t size = stored + kRecordFixedSize;
        if (!reader.fill(size)) {
            // An interrupted append: the new record takes its place. Behind a
            // damaged length byte the records are read out of step, and the
            // "cut-short record" may be whole ones: those stay for repair, as
            // does a tail that no learning could have begun.
            if (framed && learned_record_start(reader.data(), reader.available())) appendAt = position;
            break;
        }
        const unsigned char* record = reader.data();
        framed = framed && stored > 0 && record[1 + stored] == 0;
        for (std::size_t i = 0; lengthAsked[stored] && i < count; ++i) {
            if (firstOf[i] != i || targets[i].fields >= 0 || batch[i].length != stored ||
                std::memcmp(record + 1, batch[i].bytes, stored) != 0)
                continue;
            const unsigned char* counters = record + 2 + stored;
            targets[i] = {position + 2 + static_cast<long>(stored), load_u32(counters), load_u32(counters + 4)};
            --unresolved;
        }
        reader.consume(size);
        position += static_cast<long>(size);
    }

    // A short read from a failing device is no cut-short record: cutting the
    // file there would throw away every record behind it.
    if (std::ferror(f) || std::fseek(f, 0, SEEK_END) != 0) return 1;
    long end = std::ftell(f);
    if (end < 0) return 1;
    // The records before a tail to be reused, every address byte of them.
    if (appendAt >= 0 && !records_as_learned(f, block, header.firstRecord, appendAt)) appendAt = -1;
    if (std::ferror(f)) return 1;
    if (appendAt < 0) appendAt = end;

    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        Target& t = targets[firstOf[i]];
        if (t.fields >= 0) {
            ok = count_in_place(f, t, verdict, now);
        } else if (append_record(f, batch[i], verdict, now, appendAt, end, t)) {
            end = appendAt = t.fields + 16;
        } else {
            return 1;  // the file is as it was before this address
        }
    }
    ok = std::fflush(f) == 0 && ok;
    return file.close() && ok ? 0 : 1;
}

}  // namespace veltrap
