#include "address_db/address_db.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "address_db/db_format.h"
#include "address_db/record_scan.h"
#include "names/names.h"
#include "platform/platform.h"
#include "pool/slot_pool.h"

namespace veltrap {

namespace {

bool write_u32_at(std::FILE* f, std::int64_t offset, std::uint32_t value) {
    unsigned char bytes[4];
    store_u32(bytes, value);
    return seek_to(f, offset) && std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
}

// Under the writer lock, so that two hosts starting at once make it once.
bool create_empty_db(const char* path) {
    WriterLock lock(path);
    // One made meanwhile by another start, or by a program without the
    // writer lock, is validated next.
    return lock.held() && make_empty_db(path) != EmptyDb::failed;
}

}  // namespace

EmptyDb make_empty_db(const char* path) {
    if (file_exists(path)) return EmptyDb::there_already;
    char newPath[kMaxPath];
    const bool beside = new_name_beside(path, newPath, sizeof newPath, 0);
    File f(beside ? create_new_beside(path, newPath, sizeof newPath, false) : create_new_file(path, false));
    if (!f) return file_exists(path) ? EmptyDb::there_already : EmptyDb::failed;
    const char* const written = beside ? newPath : path;
    std::setvbuf(f.get(), nullptr, _IONBF, 0);  // one write; the C runtime would allocate a buffer
    unsigned char header[kDBHeaderSize];
    encode_db_header(header, 0);
    const bool whole = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header && flush_to_disk(f.get());
    const bool closed = f.close() && whole;
    if (closed && (!beside || place_new_file(newPath, path, kMoveDurable))) return EmptyDb::made;
    const int error = errno;
    std::remove(written);
    errno = error;
    return closed && beside && file_exists(path) ? EmptyDb::there_already : EmptyDb::failed;
}

bool db_bootstrap(const char* path) {
    if (path[0] == '\0') return false;
    if (!file_exists(path) && !create_empty_db(path)) return false;

    File f(path, "rb");
    if (!f) return false;
    std::setvbuf(f.get(), nullptr, _IONBF, 0);  // the C runtime would allocate a buffer
    unsigned char header[kDBHeaderSize];
    return std::fread(header, 1, sizeof header, f.get()) == sizeof header && db_header_valid(header);
}

namespace {

// Where one address of a write is counted: the record's counterGood, once
// the search or an append has found it.
struct Target {
    std::int64_t fields;  // -1 while not found
    std::uint32_t counterGood;
    std::uint32_t counterBad;
};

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

// Writes the record of a new address at offset at, right after the last
// record the walk read, after raising recordCount as read right now; the
// tail from at to the end of the file (end), which holds no record, is cut
// away behind it. When a write fails, the file gets back its length, the
// bytes the record was written over, and its recordCount.
bool append_record(std::FILE* f, const AddressBytes& address, short verdict, std::uint32_t now, std::int64_t at,
                   std::int64_t end, Target& t) {
    unsigned char record[kMaxRecordSize];
    const std::uint8_t length = static_cast<std::uint8_t>(address.length);
    const Target made{at + 2 + static_cast<std::int64_t>(length), verdict == 0 ? 1u : 0u, verdict == 1 ? 1u : 0u};
    const std::size_t size = encode_record(record, address.bytes, length, made.counterGood, made.counterBad, now, now);

    unsigned char count[4];
    unsigned char covered[kMaxRecordSize];  // the tail's bytes the record is written over
    const std::size_t coveredSize = end - at < static_cast<std::int64_t>(size) ? static_cast<std::size_t>(end - at) : size;
    if (!seek_to(f, kRecordCountOffset) || std::fread(count, 1, sizeof count, f) != sizeof count) return false;
    if (coveredSize > 0 && (!seek_to(f, at) || std::fread(covered, 1, coveredSize, f) != coveredSize)) return false;

    const std::int64_t recordEnd = at + static_cast<std::int64_t>(size);
    const bool ok = write_u32_at(f, kRecordCountOffset, saturating_increment(load_u32(count))) && seek_to(f, at) &&
                    std::fwrite(record, 1, size, f) == size && std::fflush(f) == 0 &&
                    (recordEnd >= end || truncate_file(f, recordEnd));
    if (ok) {
        t = made;
        return true;
    }
    // A full disk, or a failing device: put the file back as it was.
    std::clearerr(f);
    if (recordEnd > end) truncate_file(f, end);
    if (coveredSize > 0 && seek_to(f, at)) std::fwrite(covered, 1, coveredSize, f);
    if (seek_to(f, kRecordCountOffset)) std::fwrite(count, 1, sizeof count, f);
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

namespace {

// The storage of one walk's batch: the addresses, the first of the batch
// equal to each, where each is counted, and a table of the distinct ones by
// their bytes, so that a record costs one lookup whatever the batch's size.
template <std::size_t N>
struct BatchStorage {
    static constexpr std::size_t kSlots = 2 * N;  // at most half full
    AddressBytes batch[N];
    std::uint32_t firstOf[N];
    Target targets[N];
    std::uint32_t table[kSlots];  // 1 + the index of a distinct address; 0 a free slot
    std::uint32_t distinct[N];    // the distinct addresses, in order
    std::uint32_t usedSlots[N];   // the table's slots taken, cleared by the next batch
    std::size_t usedCount;
};

// A batch of up to this many distinct addresses compares a record with each.
constexpr std::size_t kFewAddresses = 4;

// Large batches in static storage, a few of them for writers of different
// databases at once; a few addresses, and a writer that finds the large
// batches taken, count in small batches on the stack, which a host thread's
// small stack holds.
constexpr std::size_t kStackBatch = 32;
constexpr std::size_t kLargeBatch = kMaxAddressesPerLearn;
constexpr int kLargeBatchSlots = 2;
BatchStorage<kLargeBatch> gLargeBatches[kLargeBatchSlots];
SlotFlags<kLargeBatchSlots> gLargeBatchInUse;

std::uint32_t address_hash(const unsigned char* bytes, std::size_t length) {
    std::uint32_t h = 0x811C9DC5u ^ static_cast<std::uint32_t>(length);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) h = (h ^ load_u32(bytes + i)) * 0x01000193u + (h >> 15);
    for (; i < length; ++i) h = (h ^ bytes[i]) * 0x01000193u;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    return h ^ (h >> 13);
}

// One walk of the database counts the batch: a known address (same length,
// same bytes, the first such record the walk reads) gets its counter and time
// rewritten in place; a new one goes right after the last record the walk
// reads, over whatever tail holds no record, and recordCount, read again
// right before, is raised. An append that fails puts the cut and recordCount
// back, leaving the file as it was before that append.
template <std::size_t N>
int add_batch(const char* path, const AddressBytes* addresses, std::size_t count, short verdict, std::uint32_t now,
              BatchStorage<N>& s) {
    constexpr std::size_t kSlots = BatchStorage<N>::kSlots;
    std::size_t unresolved = 0, distinctCount = 0;
    bool lengthAsked[kMaxAddressLength + 1] = {};  // a record of another length is no candidate: one test per record
    auto find = [&](const unsigned char* bytes, std::size_t length, std::uint32_t& slot) {
        for (slot = address_hash(bytes, length) & (kSlots - 1); s.table[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
            const AddressBytes& other = s.batch[s.table[slot] - 1];
            if (other.length == length && bytes_equal(other.bytes, bytes, length)) return s.table[slot] - 1;
        }
        return UINT32_MAX;
    };
    for (std::size_t k = 0; k < s.usedCount; ++k) s.table[s.usedSlots[k]] = 0;
    s.usedCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned long length = addresses[i].length;
        s.batch[i] = {addresses[i].bytes, length > kMaxAddressLength ? kMaxAddressLength : length};
        s.targets[i] = Target{-1, 0, 0};
        std::uint32_t slot = 0;
        const std::uint32_t first =
            find(reinterpret_cast<const unsigned char*>(s.batch[i].bytes), s.batch[i].length, slot);
        if (first != UINT32_MAX) {
            s.firstOf[i] = first;
            continue;
        }
        s.firstOf[i] = static_cast<std::uint32_t>(i);
        s.table[slot] = static_cast<std::uint32_t>(i + 1);
        s.usedSlots[s.usedCount++] = slot;
        s.distinct[distinctCount++] = static_cast<std::uint32_t>(i);
        ++unresolved;
        lengthAsked[s.batch[i].length] = true;
    }

    // Never through a link: the file it leads to may be anyone's.
    File file(open_unlinked_for_update(path));
    if (!file) return 1;
    std::FILE* f = file.get();
    std::setvbuf(f, nullptr, _IONBF, 0);  // the walk's block reader is the buffer

    // A database that init would refuse is left as found.
    unsigned char header[kDBHeaderSize];
    if (std::fread(header, 1, sizeof header, f) != sizeof header || !db_header_valid(header)) return 1;

    // One walk finds every address of the batch; when one is new, it goes on
    // to the end, and the new records go right after the last record it read.
    RecordScan walk(f);
    auto resolve = [&](const RecordView& record) {
        const std::size_t stored = record.length();
        if (!lengthAsked[stored]) return true;
        std::uint32_t i = UINT32_MAX;
        if (distinctCount <= kFewAddresses) {
            for (std::size_t k = 0; k < distinctCount && i == UINT32_MAX; ++k) {
                const AddressBytes& a = s.batch[s.distinct[k]];
                if (a.length == stored && bytes_equal(record.address(), a.bytes, stored)) i = s.distinct[k];
            }
        } else {
            std::uint32_t slot = 0;
            i = find(record.address(), stored, slot);
        }
        if (i == UINT32_MAX || s.targets[i].fields >= 0) return true;
        const unsigned char* counters = record.address() + stored + 1;
        s.targets[i] = {walk.offset_of(record) + 2 + static_cast<std::int64_t>(stored), load_u32(counters),
                        load_u32(counters + 4)};
        return --unresolved > 0;
    };
    if (unresolved > 0) walk.for_each(resolve);

    // A short read from a failing device is no end of the records: writing
    // there would throw away every record behind it.
    if (std::ferror(f) || !seek_to(f, 0, SEEK_END)) return 1;
    std::int64_t end = tell_at(f);
    std::int64_t appendAt = walk.records_end();
    if (end < 0 || appendAt > end) return 1;

    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        Target& t = s.targets[s.firstOf[i]];
        if (t.fields >= 0) {
            ok = count_in_place(f, t, verdict, now);
        } else if (append_record(f, s.batch[i], verdict, now, appendAt, end, t)) {
            end = appendAt = t.fields + 16;
        } else {
            return 1;  // the file is as it was before this address
        }
    }
    ok = std::fflush(f) == 0 && ok;
    return file.close() && ok ? 0 : 1;
}

}  // namespace

int add_all_to_db_held(const char* path, const AddressBytes* addresses, std::size_t count, short verdict,
                       std::uint32_t now) {
    int result = 0;
    const int large = count > kStackBatch ? gLargeBatchInUse.take() : -1;
    if (large >= 0) {
        for (std::size_t at = 0; at < count; at += kLargeBatch)
            result |= add_batch(path, addresses + at, std::min(count - at, kLargeBatch), verdict, now,
                                gLargeBatches[large]);
        gLargeBatchInUse.give_back(large);
        return result;
    }
    BatchStorage<kStackBatch> small{};
    for (std::size_t at = 0; at < count; at += kStackBatch)
        result |= add_batch(path, addresses + at, std::min(count - at, kStackBatch), verdict, now, small);
    return result;
}

}  // namespace veltrap
