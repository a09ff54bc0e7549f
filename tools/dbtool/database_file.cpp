#include "database_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "folders.h"
#include "platform/file_handle.h"
#include "platform/tool_platform.h"
#include "records.h"
#include "tool_error.h"
#include "address_db/db_format.h"

namespace dbtool {

namespace {

using veltrap::Finding;

// The header of a database of these records, as the writer writes it.
std::string database_header(const RecordList& records) {
    unsigned char header[veltrap::kDBHeaderSize];
    veltrap::encode_db_header(header, static_cast<std::uint32_t>(records.size()));
    return std::string(reinterpret_cast<const char*>(header), sizeof header);
}

[[noreturn]] void fail_rewrite(const std::string& newPath, const std::string& why) {
    remove_file(newPath);
    throw ToolError(Exit::write_failed, why + "; the database is unchanged");
}

std::string at(long offset) { return "at offset " + std::to_string(offset) + ": "; }

std::string describe_finding(const Database& db, const WalkStep& s) {
    const auto byte = [&](long offset) { return static_cast<unsigned char>(db.bytes[static_cast<std::size_t>(offset)]); };
    const auto address_length = [&] { return static_cast<std::size_t>(s.size) - veltrap::kRecordFixedSize; };
    const auto address = [&] {
        return printable(db.bytes.substr(static_cast<std::size_t>(s.offset) + 1, address_length()));
    };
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
                   printable(db.bytes.substr(static_cast<std::size_t>(s.offset) + 1, byte(s.offset))) +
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

// Writes the parts one after another into a new file made beside path
// (create_new_beside), flushed to the disk; with attributesOf not empty, the
// new file first gets that file's mode and owner (attributes on Windows), set
// on its own descriptor. Returns the new file's name, or "" when it could
// not be written whole (it is then removed).
std::string write_new_file(const std::string& path, std::initializer_list<const std::string*> parts,
                           std::string& why, const std::string& attributesOf) {
    std::vector<char> name(path.size() + 16);
    veltrap::File file(veltrap::create_new_beside(path.c_str(), name.data(), name.size(), false));
    if (!file) {
        why = system_error_text();
        return "";
    }
    const std::string newPath = name.data();
    bool ok = true;
    for (const std::string* part : parts)
        ok = ok && std::fwrite(part->data(), 1, part->size(), file.get()) == part->size();
    ok = ok && (attributesOf.empty() || copy_file_attributes(attributesOf, file.get()));
    ok = ok && veltrap::flush_to_disk(file.get());
    if (!ok) why = system_error_text();
    if (file.close() && ok) return newPath;
    if (ok) why = system_error_text();
    remove_file(newPath);
    return "";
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
    if (clash.empty() && mail::file_begins_with(utf8_path(output), veltrap::szDBHeader))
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

bool read_whole_file(const std::string& path, std::string& bytes) {
    veltrap::File file(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char buffer[64 * 1024];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
    return std::ferror(file.get()) == 0;
}

Database load_database(const std::string& path) {
    if (path.empty()) throw ToolError(Exit::no_file, "cannot tell where the database is; name it with --db FILE");
    if (!veltrap::file_exists(path.c_str())) throw ToolError(Exit::no_file, "no database at " + path);
    Database db;
    db.path = path;
    if (!read_whole_file(path, db.bytes)) throw ToolError(Exit::no_file, "cannot read " + path);
    veltrap::DBWalk walk(reinterpret_cast<const unsigned char*>(db.bytes.data()), db.bytes.size());
    constexpr std::size_t kSmallestRecord = veltrap::kRecordFixedSize + 1;
    const std::size_t most = db.bytes.size() / kSmallestRecord;
    db.records.reserve(walk.check().recordCount < most ? walk.check().recordCount : most,
                       db.bytes.size());
    WalkStep step;
    DBRecord record;
    while (walk.next(step, record)) {
        if (veltrap::keeps_record(step.finding)) db.records.push_back(record);
        if (step.finding != Finding::record) db.findings.push_back(step);
    }
    db.check = walk.check();
    return db;
}

namespace {

// The account of a writer lock not had: held by another writer, or its file
// not to be opened at all (the system says why).
[[noreturn]] void refuse_without_lock(const veltrap::WriterLock& lock, const std::string& path) {
    if (!lock.lock_file_opened())
        throw ToolError(Exit::write_failed, "cannot open " + path + ".lock, the database's writer lock (" +
                                                system_error_text() + "); nothing was changed");
    throw ToolError(Exit::write_failed,
                    path + " is being written by another program (is the host learning?); nothing was changed");
}

}  // namespace

Database load_database_to_change(const std::string& path) {
    auto lock = std::make_shared<veltrap::WriterLock>(path.c_str());
    if (!lock->held()) refuse_without_lock(*lock, path);
    Database db = load_database(path);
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
    for (const WalkStep& s : db.findings) {
        if (lines.size() + 1 == maxLines && db.findings.size() > 1) {
            const std::size_t shown = static_cast<std::size_t>(&s - db.findings.data());
            lines.push_back("and " + std::to_string(db.findings.size() - shown) + " more places like these");
            break;
        }
        lines.push_back(describe_finding(db, s));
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
    if (veltrap::file_exists(path.c_str())) throw exists();
    // An interrupt from here on waits until the database is made or not.
    ChangeInPlace change;
    const std::string header = database_header(RecordList());
    std::string why;
    const std::string newPath = write_new_file(path, {&header}, why);
    if (newPath.empty())
        throw ToolError(Exit::write_failed, "cannot write a new file beside " + path + " (" + why + "); nothing changed");
    if (!place_new_file(newPath, path)) {
        remove_file(newPath);
        if (veltrap::file_exists(path.c_str())) throw exists();
        throw ToolError(Exit::write_failed, "cannot put " + newPath + " in place of " + path);
    }
    change.made();
}

void rewrite_database(const Database& db, const RecordList& records) {
    // An interrupt from here on waits until the change is made or undone.
    ChangeInPlace change;
    // Replacing a link would cut the database off from the file it shares,
    // and writing through it would change a file reached by another name:
    // neither is the tool's to do.
    if (veltrap::is_linked(db.path.c_str()))
        throw ToolError(Exit::write_failed, db.path + " is a link (a symbolic link, or one of several hard links to "
                                                      "one file), which veltrap-db does not replace; nothing was "
                                                      "changed. Name the file itself with --db");
    const std::string header = database_header(records);
    std::string why;
    const std::string newPath = write_new_file(db.path, {&header, &records.bytes()}, why, db.path);
    if (newPath.empty())
        throw ToolError(Exit::write_failed, "cannot write a new file beside " + db.path + " (" + why +
                                                "); the database is unchanged");
    if (!file_holds(newPath, {&header, &records.bytes()})) fail_rewrite(newPath, newPath + " did not read back whole");
    if (!file_holds(db.path, {&db.bytes}))
        fail_rewrite(newPath, db.path + " changed while veltrap-db worked on it (is the host learning?)");
    // The backup holds the same addresses: it gets the same mode and owner. It
    // is made beside the last one and replaces it only once it is whole, so
    // that a failure here still leaves that one.
    const std::string backup = backup_path(db.path);
    const std::string newBackup = write_new_file(backup, {&db.bytes}, why, db.path);
    if (newBackup.empty()) fail_rewrite(newPath, "cannot write the backup " + backup + " (" + why + ")");
    if (!file_holds(newBackup, {&db.bytes}) || !replace_file(newBackup, backup)) {
        remove_file(newBackup);
        fail_rewrite(newPath, "cannot write the backup " + backup);
    }
    if (!replace_file(newPath, db.path)) fail_rewrite(newPath, "cannot put " + newPath + " in place of " + db.path);
    change.made();
}

}  // namespace dbtool
