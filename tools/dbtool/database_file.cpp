#include "database_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/program_files.h"
#include "platform/file_handle.h"
#include "platform/tool_platform.h"
#include "records.h"
#include "tool_error.h"

namespace dbtool {

void Digest::add(const unsigned char* bytes, std::size_t size) {
    std::size_t pending = static_cast<std::size_t>(size_ % 8);
    size_ += size;
    const auto word_at = [](const unsigned char* p) {
        std::uint64_t w = 0;
        for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
        return w;
    };
    if (pending != 0) {
        const std::size_t take = std::min(size, 8 - pending);
        std::memcpy(tail_ + pending, bytes, take);
        bytes += take;
        size -= take;
        if (pending + take < 8) return;
        mix(word_at(tail_));
    }
    for (; size >= 8; bytes += 8, size -= 8) mix(word_at(bytes));
    std::memcpy(tail_, bytes, size);
}

std::uint64_t Digest::value() const {
    Digest last = *this;
    const std::size_t pending = static_cast<std::size_t>(size_ % 8);
    std::uint64_t w = 0;
    for (std::size_t i = pending; i-- > 0;) w = w << 8 | tail_[i];
    last.mix(w ^ size_);
    std::uint64_t h = last.h_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    return h;
}

namespace {

using veltrap::Finding;

// The header of a database of count records, as the writer writes it.
std::string database_header(std::uint64_t count) {
    unsigned char header[veltrap::kDBHeaderSize];
    veltrap::encode_db_header(header, static_cast<std::uint32_t>(count));
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

// An interrupt that comes while a change reads and writes its files stops
// it there, before anything is put in place.
void stop_if_interrupted() {
    if (interrupt_waited())
        throw ToolError(Exit::write_failed, "the change was stopped before it was put in place; the database is unchanged");
}

std::string at(std::int64_t offset) { return "at offset " + std::to_string(offset) + ": "; }

std::string describe_finding(const Database& db, const Place& place) {
    const WalkStep& s = place.step;
    // The place's bytes hold its record's length byte, address and NUL.
    const auto byte = [&](std::int64_t offset) {
        const std::size_t i = static_cast<std::size_t>(offset - s.offset);
        return i < place.bytes.size() ? static_cast<unsigned char>(place.bytes[i]) : 0;
    };
    const auto address_length = [&] { return static_cast<std::size_t>(s.size) - veltrap::kRecordFixedSize; };
    const auto address = [&] { return printable(place.bytes.substr(1, address_length())); };
    if (place.unlearnable)
        return at(s.offset) + "the address " + printable(place.bytes.substr(1, address_length())) +
               ", which learning never writes";
    switch (s.finding) {
        case Finding::record:
            break;
        case Finding::length_mended:
            return at(s.offset) + "the length byte says " + std::to_string(s.detail) + ", but the address " + address() +
                   " before its NUL is " + std::to_string(address_length()) + " bytes long (repair mends it)";
        case Finding::terminator_mended:
            return at(s.offset) + "the record of " + address() + " has no NUL after its address (repair mends it)";
        case Finding::bad_address:
            if (s.detail < 0) return at(s.offset) + "a record with an empty address (repair drops it)";
            return at(s.offset) + "a record whose address holds " +
                   (byte(s.detail) == 0 ? std::string("a NUL") : "the byte " + printable(std::string(1, static_cast<char>(byte(s.detail))))) +
                   " at offset " + std::to_string(s.detail) + ", which no learning writes (repair drops it)";
        case Finding::overrun:
            return at(s.offset) + "the record of " +
                   printable(place.bytes.substr(1, byte(s.offset))) +
                   " is cut short by the record at offset " + std::to_string(s.detail) +
                   ", which begins among its counters and times (repair drops it)";
        case Finding::junk:
            if (s.offset + s.size == db.check.fileSize)
                return std::to_string(s.size) + " bytes after the last record, from offset " + std::to_string(s.offset) +
                       " (repair drops them)";
            return at(s.offset) + std::to_string(s.size) + " bytes that hold no record (repair drops them)";
        case Finding::cut_short:
            return "a record cut short at the end: " + std::to_string(s.size) + " bytes from offset " +
                   std::to_string(s.offset) + " (repair drops it)";
    }
    return "";
}

}  // namespace

// Why a kept file failed, in the system's words; empty when it does not say.
std::string kept_reason(const veltrap::KeptFile& file) {
    return file.error() != 0 ? std::strerror(file.error()) : "";
}

// A new file for a change of the database's files, as every kept file is
// written (veltrap::KeptFile), with a buffer fit for a large database; with
// the mode and owner (attributes on Windows) of the file at attributesOf
// given at finish.
class DatabaseFile {
public:
    DatabaseFile(const std::string& path, const std::string& attributesOf)
        : file_(path.c_str(), false, path.size() + 16), attributesOf_(attributesOf) {
        if (file_.stream() != nullptr) std::setvbuf(file_.stream(), buffer_.data(), _IOFBF, buffer_.size());
    }
    veltrap::KeptFile& kept() { return file_; }
    bool good() const { return file_.good(); }
    // Why it could not be made or written, in the system's words.
    std::string why() const { return why_.empty() ? kept_reason(file_) : why_; }
    std::string new_path() const { return file_.new_path(); }
    bool write(const void* bytes, std::size_t size) { return file_.write(bytes, size); }
    // Gives the new file its attributes, flushes it to the disk, closes it
    // and reads it back.
    bool finish() {
        if (file_.good() && file_.stream() != nullptr && !copy_file_attributes(attributesOf_, file_.stream())) {
            why_ = system_error_text();
            return false;
        }
        return why_.empty() && file_.finish();
    }

private:
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);  // before file_: it outlives the stream
    veltrap::KeptFile file_;
    std::string attributesOf_, why_;
};

// The blocks of a walk's file as it reads them: their digest, and where
// wanted a copy (into a new file) and the digest of what follows the header.
struct WalkReading {
    Digest digest, body;
    std::uint64_t seen = 0;
    DatabaseFile* copy = nullptr;

    static void read(void* context, const unsigned char* bytes, std::size_t size) {
        auto& r = *static_cast<WalkReading*>(context);
        r.digest.add(bytes, size);
        const std::size_t inHeader =
            r.seen < veltrap::kDBHeaderSize ? std::min<std::size_t>(size, veltrap::kDBHeaderSize - r.seen) : 0;
        r.body.add(bytes + inHeader, size - inHeader);
        r.seen += size;
        if (r.copy != nullptr) r.copy->write(bytes, size);
    }
};

constexpr std::size_t kWindowSize = 64 * 1024;

// Reads the file at path from its start in blocks, handing each to take;
// false when it cannot be opened or read to its end.
template <typename Take>
bool read_blocks(const std::string& path, Take take) {
    veltrap::File file(path.c_str(), "rb");
    if (!file) return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::vector<unsigned char> block(kWindowSize);
    std::size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0)
        if (!take(block.data(), got)) return false;
    return std::ferror(file.get()) == 0;
}

namespace {

std::atomic<WalkWatch> gWalkWatch{nullptr};
constexpr std::uint32_t kStepsBetweenWatches = 4096;

}  // namespace

void watch_walks(WalkWatch watch) { gWalkWatch = watch; }

// One walk of the file at path from its first byte to its last, through
// the plug-in's record walk: each step goes to step, with the walk, which
// holds the step's bytes; each record kept to record. False when the file
// cannot be opened or read to its end.
template <typename OnStep>
bool walk_file(const std::string& path, WalkReading& reading, DBCheck& check, OnStep on_step) {
    veltrap::File file(path.c_str(), "rb");
    if (!file) return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // the walk's block is the buffer
    check = DBCheck{};
    unsigned char header[veltrap::kDBHeaderSize];
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    WalkReading::read(&reading, header, got);
    veltrap::judge_header(header, got, check);
    if (got == sizeof header) {
        veltrap::RecordScan walk(file.get(), &WalkReading::read, &reading);
        WalkStep step;
        DBRecord record;
        for (std::uint32_t steps = 1; walk.next_step(step, record); ++steps) {
            if (steps % kStepsBetweenWatches == 0) {
                const WalkWatch watch = gWalkWatch.load();
                if (watch != nullptr && !watch(step.offset))
                    throw ToolError(Exit::write_failed, "stopped; nothing was changed");
            }
            veltrap::count_step(step, record, check);
            on_step(walk, step, record);
        }
    }
    check.fileSize = static_cast<std::int64_t>(reading.seen);
    return std::ferror(file.get()) == 0;
}

// The file at path holds exactly the parts, one after another; read in
// blocks, so that a large database is never held twice.
bool file_holds(const std::string& path, std::initializer_list<const std::string*> parts) {
    veltrap::File file(path.c_str(), "rb");
    if (!file) return false;
    char buffer[64 * 1024];
    for (const std::string* part : parts)
        for (std::size_t at = 0; at < part->size();) {
            const std::size_t want = std::min(sizeof buffer, part->size() - at);
            if (std::fread(buffer, 1, want, file.get()) != want || std::memcmp(buffer, part->data() + at, want) != 0)
                return false;
            at += want;
        }
    return std::fgetc(file.get()) == EOF && std::ferror(file.get()) == 0;
}


bool same_bytes(const std::string& a, const std::string& b) {
    veltrap::File one(a.c_str(), "rb"), other(b.c_str(), "rb");
    if (!one || !other) return false;
    std::vector<char> x(kWindowSize), y(kWindowSize);
    for (;;) {
        const std::size_t got = std::fread(x.data(), 1, x.size(), one.get());
        if (std::fread(y.data(), 1, y.size(), other.get()) != got || std::memcmp(x.data(), y.data(), got) != 0)
            return false;
        if (got < x.size()) return std::ferror(one.get()) == 0 && std::ferror(other.get()) == 0;
    }
}

std::string database_file_at(const std::string& path, const std::string& dbPath) {
    // The files rewrite_database and create_database write (their new files
    // get names of their own beside these, and begin with the signature).
    const std::string backup = backup_path(dbPath);
    const std::pair<std::string, std::string> files[] = {
        {dbPath, "the database " + dbPath},
        {backup, "the database's backup " + backup},
        {new_file_path(dbPath), "the database's new file " + new_file_path(dbPath)},
        {new_file_path(backup), "the backup's new file " + new_file_path(backup)},
    };
    for (const auto& [file, name] : files)
        if (same_file(path, file)) return name;
    return {};
}

void refuse_output_over_database(const std::string& output, const std::string& dbPath, const std::string& what) {
    std::string clash = database_file_at(output, dbPath);
    if (clash.empty() && veltrap::file_begins_with(utf8_path(output), veltrap::szDBHeader))
        clash = "a file that holds an address database";
    if (!clash.empty())
        throw ToolError(Exit::bad_argument, output + " is " + clash + ", which " + what +
                                                " would write over; name another file; nothing was written");
}

void refuse_input_among_database_files(const std::string& input, const std::string& dbPath) {
    const std::string clash = database_file_at(input, dbPath);
    if (!clash.empty())
        throw ToolError(Exit::bad_argument, input + " is " + clash +
                                                ", which the change writes; name another file; nothing was changed");
}

std::string linked_text() { return std::string("is ") + kLinkText + ", which is " + kLinkRefusal; }

void refuse_linked(const std::string& path, const std::string& outcome) {
    if (veltrap::is_linked(path.c_str())) throw ToolError(Exit::write_failed, path + " " + linked_text() + "; " + outcome);
}

KeptOutput::KeptOutput(const std::string& path, bool text) : path_(path), file_(path.c_str(), text) {
    if (!file_.good()) refuse();
}

void KeptOutput::keep() {
    if (!file_.keep(veltrap::kMoveDurable)) refuse();
}

void KeptOutput::refuse() const {
    using Fault = veltrap::KeptFile::Fault;
    const std::string reason = file_.error() != 0 ? std::string(" (") + std::strerror(file_.error()) + ")" : "";
    std::string why;
    switch (file_.fault()) {
        case Fault::linked: why = path_ + " " + linked_text(); break;
        case Fault::no_room: why = "cannot write a new file beside " + path_ + reason; break;
        case Fault::write: why = "cannot write " + path_ + reason; break;
        case Fault::read_back: why = std::string(file_.new_path()) + " did not read back whole"; break;
        case Fault::replace: why = "cannot put " + std::string(file_.new_path()) + " in place of " + path_; break;
        case Fault::none: break;
    }
    throw ToolError(Exit::write_failed, why + "; " + path_ + " is unchanged");
}

bool read_whole_file(const std::string& path, std::string& bytes) {
    veltrap::File file(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char buffer[64 * 1024];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
    return std::ferror(file.get()) == 0;
}

Database load_database(const std::string& path, const RecordVisitor& visit) {
    if (path.empty()) throw ToolError(Exit::no_file, "cannot tell where the database is; name it with --db FILE");
    if (!veltrap::file_exists(path.c_str())) throw ToolError(Exit::no_file, "no database at " + path);
    Database db;
    db.path = path;
    WalkReading reading;
    const bool read = walk_file(path, reading, db.check, [&](const veltrap::RecordScan& walk, const WalkStep& step,
                                                              const DBRecord& record) {
        if (veltrap::keeps_record(step.finding) && visit) visit(record);
        const bool unlearnable = veltrap::keeps_record(step.finding) && !veltrap::learnable_address(record);
        if ((step.finding == Finding::record && !unlearnable) || db.places.size() == kPlacesKept) return;
        Place place{step, {}, unlearnable};
        if (step.finding != Finding::junk) {
            std::size_t available = 0;
            const unsigned char* bytes = walk.step_bytes(available);
            place.bytes.assign(reinterpret_cast<const char*>(bytes), available);
        }
        db.places.push_back(std::move(place));
    });
    if (!read) throw ToolError(Exit::no_file, "cannot read " + path);
    db.digest = reading.digest;
    return db;
}

void walk_again(const Database& db, const RecordVisitor& visit) {
    WalkReading reading;
    DBCheck check;
    const bool read = walk_file(db.path, reading, check, [&](const veltrap::RecordScan&, const WalkStep& step,
                                                               const DBRecord& record) {
        if (veltrap::keeps_record(step.finding)) visit(record);
    });
    if (!read) throw ToolError(Exit::no_file, "cannot read " + db.path);
}

namespace {

// The account of a writer lock not had: held by another writer, or its file
// not to be opened at all (the system says why).
[[noreturn]] void refuse_without_lock(const veltrap::WriterLock& lock, const std::string& path) {
    if (lock.lock_file_linked())
        throw ToolError(Exit::write_failed, path + ".lock, the database's writer lock, " + linked_text() +
                                                "; nothing was changed");
    if (!lock.lock_file_opened())
        throw ToolError(Exit::write_failed, "cannot open " + path + ".lock, the database's writer lock (" +
                                                system_error_text() + "); nothing was changed");
    throw ToolError(Exit::write_failed,
                    path + " is being written by another program (is the host learning?); nothing was changed");
}

}  // namespace

Database load_database_to_change(const std::string& path, const RecordVisitor& visit) {
    auto lock = std::make_shared<veltrap::WriterLock>(path.c_str());
    if (!lock->held()) refuse_without_lock(*lock, path);
    Database db = load_database(path, visit);
    db.writerLock = std::move(lock);
    return db;
}

std::vector<std::string> describe_damage(const Database& db, std::size_t maxLines) {
    using veltrap::HeaderFault;
    const DBCheck& c = db.check;
    std::vector<std::string> lines;
    switch (c.header) {
        case HeaderFault::none:
            break;
        case HeaderFault::too_short:
            lines.push_back("the file is " + std::to_string(c.fileSize) +
                            " bytes long, too short for the 41-byte header: not a veltrap database");
            return lines;
        case HeaderFault::bad_signature:
            lines.push_back("bad signature: not a veltrap database");
            return lines;
        case HeaderFault::bad_version:
            lines.push_back("version " + std::to_string(c.version) + ", but only version 1 is known");
            return lines;
    }
    if (c.signatureBytesWrong > 0)
        lines.push_back("the signature has " +
                        count_of(static_cast<std::uint32_t>(c.signatureBytesWrong), "damaged byte", "damaged bytes") +
                        " (repair writes it anew)");
    if (c.firstRecord != veltrap::kFirstRecordOffset)
        lines.push_back("firstRecord says " + std::to_string(c.firstRecord) +
                        ", but the records begin at offset 41 (repair mends it)");
    const std::uint32_t present = c.records;
    if (c.recordCount > present)
        lines.push_back("recordCount says " + std::to_string(c.recordCount) + ", but the file holds " +
                        count_of(present, "whole record", "whole records"));
    if (c.recordCount < present)
        lines.push_back("recordCount says " + std::to_string(c.recordCount) + ", but the file holds " +
                        count_of(present, "whole record", "whole records") + "; the plug-in does not see the last " +
                        std::to_string(present - c.recordCount));
    if (c.unlearnable > 0)
        lines.push_back(count_of(c.unlearnable, "record", "records") + " the plug-in never counts, whose address " +
                        "learning never writes (repair drops " + (c.unlearnable == 1 ? "it" : "them") + ")");
    const std::size_t most = std::min(maxLines, kPlacesKept);
    const std::uint64_t places = static_cast<std::uint64_t>(c.findings) + c.unlearnable;
    for (const Place& place : db.places) {
        if (lines.size() + 1 == most && places > 1) {
            const std::size_t shown = static_cast<std::size_t>(&place - db.places.data());
            lines.push_back("and " + std::to_string(places - shown) + " more places like these");
            break;
        }
        lines.push_back(describe_finding(db, place));
    }
    return lines;
}

void require_sound(const Database& db) {
    if (!db.check.readable())
        throw ToolError(Exit::damaged, db.path + ": " + describe_damage(db).front() + "; nothing was changed");
    if (db.check.damaged())
        throw ToolError(Exit::damaged, db.path + " is damaged, so nothing was changed: see veltrap-db verify, "
                                                 "and mend it with veltrap-db repair");
}

bool not_a_database(const Database& db) {
    using veltrap::HeaderFault;
    return (db.check.header == HeaderFault::bad_signature || db.check.header == HeaderFault::too_short) &&
           db.check.records == 0;
}

void copy_database(const Database& db, const std::string& to) {
    const auto exists = [&] { return ToolError(Exit::exists, "there is already a file at " + to + "; nothing was written"); };
    if (veltrap::file_exists(to.c_str())) throw exists();
    ChangeInPlace change;
    DatabaseFile file(to, db.path);
    const auto cannot_write = [&](const std::string& why) {
        return ToolError(Exit::write_failed, "cannot write " + to + " (" + why + "); nothing was written");
    };
    if (!file.good()) throw cannot_write(file.why());
    Digest copied;
    const bool read = read_blocks(db.path, [&](const unsigned char* bytes, std::size_t size) {
        stop_if_interrupted();
        copied.add(bytes, size);
        return file.write(bytes, size);
    });
    if (!read && file.good()) throw ToolError(Exit::no_file, "cannot read " + db.path + "; nothing was written");
    if (copied != db.digest && read)
        throw ToolError(Exit::write_failed, db.path + " changed while veltrap-db copied it; nothing was written");
    if (!read || !file.finish()) {
        if (file.kept().fault() == veltrap::KeptFile::Fault::read_back)
            throw cannot_write(file.new_path() + " did not read back whole");
        throw cannot_write(file.why());
    }
    if (!file.kept().place(veltrap::kMoveDurable)) {
        if (veltrap::file_exists(to.c_str())) throw exists();
        throw cannot_write("cannot put " + file.new_path() + " in place");
    }
    change.made();
}

std::string dated_backup_path(const std::string& dbPath, std::time_t now) {
    const std::string folder = veltrap::names::folder_of(dbPath);
    char date[16] = "";
    const std::tm* local = std::localtime(&now);
    if (local == nullptr || std::strftime(date, sizeof date, "%Y-%m-%d", local) == 0) std::snprintf(date, sizeof date, "undated");
    const std::string stem = folder + "veltrap-backup-" + date;
    std::string path = stem + ".dat";
    for (int n = 2; veltrap::file_exists(path.c_str()) && n < 1000; ++n) path = stem + "-" + std::to_string(n) + ".dat";
    return path;
}

void create_database(const std::string& path) {
    if (path.empty()) throw ToolError(Exit::no_file, "cannot tell where the database is; name it with --db FILE");
    const auto exists = [&] {
        return ToolError(Exit::exists, "there is already a file at " + path + "; nothing changed");
    };
    // Under the writer lock, as the plug-in's first start makes the database
    // through a new file beside it.
    const veltrap::WriterLock lock(path.c_str());
    if (!lock.held() && !lock.lock_file_opened()) refuse_without_lock(lock, path);
    if (!lock.held())
        throw ToolError(Exit::write_failed, path + " is being written by another program (is the host starting?); "
                                                   "nothing was changed");
    // An interrupt from here on waits until the database is made or not.
    ChangeInPlace change;
    switch (veltrap::make_empty_db(path.c_str())) {
        case veltrap::EmptyDb::made: change.made(); return;
        case veltrap::EmptyDb::there_already: throw exists();
        case veltrap::EmptyDb::failed: break;
    }
    throw ToolError(Exit::write_failed,
                    "cannot write a new file beside " + path + " (" + system_error_text() + "); nothing changed");
}

void rewrite_database(const Database& db, const RecordChange& change, const RecordSource& appended) {
    // An interrupt from here on waits until the change is made or undone.
    ChangeInPlace change_in_place;
    // Replacing a link would cut the database off from the file it shares,
    // and writing through it would change a file reached by another name:
    // neither is the tool's to do.
    if (veltrap::is_linked(db.path.c_str()))
        throw ToolError(Exit::write_failed, db.path + " " + linked_text() + "; nothing was changed. Name the file "
                                                                            "itself with --db");
    const std::string backup = backup_path(db.path);
    refuse_linked(backup, "the database is unchanged");
    const auto unchanged = [](const std::string& why) {
        return ToolError(Exit::write_failed, why + "; the database is unchanged");
    };
    // The new file is made before the database is read again: the records
    // go from the one walk straight into it, behind a header that gets its
    // count once they are all there. Both new files are removed as anything
    // here throws.
    DatabaseFile file(db.path, db.path);
    const auto cannot_write = [&] { return unchanged("cannot write a new file beside " + db.path + " (" + file.why() + ")"); };
    if (!file.good()) throw cannot_write();
    // The backup holds the same addresses: it gets the same mode and owner. It
    // is written from the same reading of the database as the new file, made
    // beside the last one, and replaces it only once it is whole, so that a
    // failure still leaves that one.
    DatabaseFile copy(backup, db.path);
    const auto cannot_back_up = [&] { return "cannot write the backup " + backup + " (" + copy.why() + ")"; };
    if (!copy.good()) throw unchanged(cannot_back_up());
    std::uint64_t count = 0;
    unsigned char encoded[veltrap::kMaxRecordSize];
    const auto put = [&](const DBRecord& r) {
        const std::size_t size = veltrap::encode_record(encoded, r.address, r.addressLength, r.counterGood,
                                                        r.counterBad, r.lastGood, r.lastBad);
        file.write(encoded, size);
        ++count;
    };
    file.write(database_header(0).data(), veltrap::kDBHeaderSize);
    WalkReading again;
    again.copy = &copy;
    DBCheck check;
    const bool read = walk_file(db.path, again, check, [&](const veltrap::RecordScan&, const WalkStep& step,
                                                            const DBRecord& record) {
        stop_if_interrupted();
        if (!veltrap::keeps_record(step.finding)) return;
        DBRecord r = record;
        if (change(r)) put(r);
    });
    if (!read || again.digest != db.digest)
        throw unchanged(db.path + " changed while veltrap-db worked on it (is the host learning?)");
    if (appended) appended(put);
    const std::string header = database_header(count);
    file.kept().write_start(header.data(), header.size());
    // Read back as written, and a sound database of exactly the records
    // written.
    if (!file.finish()) {
        if (file.kept().fault() == veltrap::KeptFile::Fault::read_back)
            throw unchanged(file.new_path() + " did not read back whole");
        throw cannot_write();
    }
    WalkReading back;
    const bool readBack = walk_file(file.new_path(), back, check,
                                    [&](const veltrap::RecordScan&, const WalkStep&, const DBRecord&) { stop_if_interrupted(); });
    if (!readBack || check.damaged() || check.records != count) throw unchanged(file.new_path() + " did not read back whole");

    // The moves reach the disk before the tool says they are done, and
    // replace a read-only database (and backup) as they replace any other.
    constexpr unsigned kMove = veltrap::kMoveDurable | veltrap::kMoveOverReadOnly;
    if (!copy.finish()) throw unchanged(cannot_back_up());
    if (!copy.kept().keep(kMove)) throw unchanged("cannot write the backup " + backup);
    if (!file.kept().keep(kMove)) throw unchanged("cannot put " + file.new_path() + " in place of " + db.path);
    change_in_place.made();
}

}  // namespace dbtool
