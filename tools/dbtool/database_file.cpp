#include "database_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_write.h"
#include "file_handle.h"
#include "tool_error.h"
#include "platform.h"

namespace dbtool {

namespace {

bool same_record(const DBRecord& a, const DBRecord& b) {
    return a.addressLength == b.addressLength && std::memcmp(a.address, b.address, a.addressLength) == 0 &&
           a.counterGood == b.counterGood && a.counterBad == b.counterBad && a.lastGood == b.lastGood &&
           a.lastBad == b.lastBad;
}

// The new file read back through the database module: sound, and holding
// exactly the records meant for it.
bool holds_exactly(const std::string& path, const std::vector<DBRecord>& records) {
    veltrap::DBWalk walk(path.c_str());
    if (!walk.is_open()) return false;
    DBRecord record;
    std::size_t i = 0;
    while (walk.next(record)) {
        if (i == records.size() || !same_record(record, records[i])) return false;
        ++i;
    }
    return i == records.size() && !walk.check().damaged() && walk.check().recordCount == records.size();
}

bool write_whole_file(const std::string& path, const std::string& bytes) {
    veltrap::File file(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                    veltrap::flush_to_disk(file.get());
    return file.close() && ok;
}

// For the tests: VELTRAP_DB_CUT_NEW=N cuts the new file to N bytes after it
// was written, as a full disk or a crash leaves a file whose writes did not
// all land. Reading it back must catch that.
void cut_new_file_for_tests(const std::string& path) {
    const char* cut = std::getenv("VELTRAP_DB_CUT_NEW");
    if (cut == nullptr || *cut == '\0') return;
    veltrap::File file(path.c_str(), "r+b");
    if (file) veltrap::truncate_file(file.get(), std::atol(cut));
}

[[noreturn]] void fail_rewrite(const std::string& newPath, const std::string& why) {
    std::remove(newPath.c_str());
    throw ToolError(Exit::write_failed, why + "; the database is unchanged");
}

std::string plural(std::uint32_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string backup_path(const std::string& path) { return path + ".bak"; }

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
    veltrap::DBWalk walk(path.c_str());
    if (!walk.is_open() || !read_whole_file(path, db.bytes)) throw ToolError(Exit::no_file, "cannot read " + path);
    DBRecord record;
    while (walk.next(record)) db.records.push_back(record);
    db.check = walk.check();
    return db;
}

Database load_database_to_change(const std::string& path) {
    auto lock = std::make_shared<veltrap::WriterLock>(path.c_str());
    if (!lock->held())
        throw ToolError(Exit::write_failed, path + " is being written by another program (is the host learning?); "
                                                   "nothing was changed");
    Database db = load_database(path);
    db.writerLock = std::move(lock);
    return db;
}

std::vector<std::string> describe_damage(const DBCheck& c) {
    using veltrap::HeaderFault;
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
        case HeaderFault::bad_first_record:
            lines.push_back("firstRecord " + std::to_string(c.firstRecord) +
                            " points outside the records (the records were looked for at offset 41)");
            break;
    }
    const std::uint32_t present = c.recordsPresent();
    if (c.recordCount > present)
        lines.push_back("recordCount says " + std::to_string(c.recordCount) + ", but the file holds " +
                        plural(present, "whole record", "whole records"));
    if (c.recordCount < present)
        lines.push_back("recordCount says " + std::to_string(c.recordCount) + ", but the file holds " +
                        plural(present, "whole record", "whole records") + "; the plug-in does not see the last " +
                        std::to_string(c.extraRecords));
    if (c.badTerminators > 0)
        lines.push_back(plural(c.badTerminators, "record has", "records have") +
                        " no NUL after the address (the first at offset " + std::to_string(c.firstBadTerminator) +
                        ")");
    if (c.tailBytes > 0 && c.tailCutShort)
        lines.push_back("a record cut short at the end: " + std::to_string(c.tailBytes) + " bytes from offset " +
                        std::to_string(c.endOfRecords));
    else if (c.tailBytes > 0)
        lines.push_back(std::to_string(c.tailBytes) + " bytes after the last record, from offset " +
                        std::to_string(c.endOfRecords));
    return lines;
}

void require_sound(const Database& db) {
    if (db.check.damaged())
        throw ToolError(Exit::damaged, db.path + " is damaged, so nothing was changed: see veltrap-db verify, "
                                                 "and mend it with veltrap-db repair");
}

void rewrite_database(const Database& db, const std::vector<DBRecord>& records) {
    const std::string newPath = db.path + ".new";
    // A folder or a file that cannot go stands in the way: nothing to do but stop.
    std::remove(newPath.c_str());
    if (veltrap::file_exists(newPath.c_str()))
        throw ToolError(Exit::write_failed, "cannot replace " + newPath + "; the database is unchanged");
    if (!veltrap::write_db(newPath.c_str(), records.data(), records.size()))
        fail_rewrite(newPath, "cannot write " + newPath + " (is the disk full?)");
    cut_new_file_for_tests(newPath);
    if (!holds_exactly(newPath, records)) fail_rewrite(newPath, newPath + " did not read back whole");

    std::string now;
    if (!read_whole_file(db.path, now) || now != db.bytes)
        fail_rewrite(newPath, db.path + " changed while veltrap-db worked on it (is the host learning?)");
    if (!write_whole_file(backup_path(db.path), db.bytes))
        fail_rewrite(newPath, "cannot write the backup " + backup_path(db.path));
    if (!replace_file(newPath, db.path)) fail_rewrite(newPath, "cannot put " + newPath + " in place of " + db.path);
}

}  // namespace dbtool
