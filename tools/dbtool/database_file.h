// The database as the tool knows it: walked by the database module as it is
// read, in a window of the file, and replaced only by a new file that has
// been read back. No command holds the whole file.
#ifndef VELTRAP_DBTOOL_DATABASE_FILE_H
#define VELTRAP_DBTOOL_DATABASE_FILE_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "address_db/address_db.h"
#include "address_db/db_verify.h"
#include "kept_file/kept_file.h"
#include "names/names.h"
#include "platform/platform.h"
#include "record_list.h"

namespace dbtool {

using veltrap::DBCheck;
using veltrap::WalkStep;

// A 64-bit digest and the count of a run of bytes, fed in pieces of any
// size: two runs that compare equal hold the same bytes but by a chance of
// about one in 2^64.
class Digest {
public:
    void add(const unsigned char* bytes, std::size_t size);
    std::uint64_t size() const { return size_; }
    bool operator==(const Digest& other) const { return size_ == other.size_ && value() == other.value(); }
    bool operator!=(const Digest& other) const { return !(*this == other); }

private:
    std::uint64_t value() const;
    void mix(std::uint64_t word) {
        h_ ^= word * 0x87C37B91114253D5u;
        h_ = ((h_ << 31) | (h_ >> 33)) * 0x4CF5AD432745937Fu + 0x52DCE729u;
    }
    std::uint64_t h_ = 0x9E3779B97F4A7C15u;
    std::uint64_t size_ = 0;
    unsigned char tail_[8] = {};  // the bytes of a word not yet whole
};

// A place where the walk mended or dropped something, or a record it kept
// that repair drops, with the first bytes there (none for junk), from which
// it is described.
struct Place {
    WalkStep step;
    std::string bytes;
    bool unlearnable = false;  // a record kept whose address learning never writes
};

struct Database {
    std::string path;
    DBCheck check;              // what the walk found
    std::vector<Place> places;  // the first kPlacesKept of the check's findings and unlearnable records, in file order
    Digest digest;              // of the file's bytes as read, to notice a change meanwhile
    // Held by a database loaded to be changed, until it is replaced: no
    // learning lands between the load and the replace.
    std::shared_ptr<veltrap::WriterLock> writerLock;
};

// Places past these are counted, not kept: describe_damage shows fewer.
constexpr std::size_t kPlacesKept = 64;

// Each record the walk keeps, in file order, as it is reached.
using RecordVisitor = std::function<void(const veltrap::DBRecord&)>;

// What watches every walk of a database file (the manager's progress bar
// and its Cancel), called on the walking thread every few thousand records
// with the bytes walked so far. When it returns false the walk stops there
// with a ToolError: a change stopped so is never put in place. None at first.
using WalkWatch = bool (*)(std::int64_t walked);
void watch_walks(WalkWatch watch);

// Walks the database at path once, from its first byte to its last, handing
// each record it keeps to visit (when given). Throws ToolError
// (Exit::no_file) when there is no file or it cannot be read.
Database load_database(const std::string& path, const RecordVisitor& visit = nullptr);

// load_database for a command that rewrites the database: takes the
// database's writer lock first, as the plug-in does to learn, and keeps it
// in the result. Throws ToolError (Exit::write_failed) when another writer
// holds it for longer than the plug-in would wait.
Database load_database_to_change(const std::string& path, const RecordVisitor& visit = nullptr);

// Walks the loaded database's file again, handing each record kept to
// visit; for a command that reads it twice. Throws ToolError
// (Exit::no_file) when it can no longer be read.
void walk_again(const Database& db, const RecordVisitor& visit);

// One line for each damage the walk found, with its offset; none for a
// sound file. At most maxLines (up to kPlacesKept), the last of them saying
// how many more.
std::vector<std::string> describe_damage(const Database& db, std::size_t maxLines = 40);

// Throws ToolError (Exit::damaged) unless the database is sound; for the
// commands that change it.
void require_sound(const Database& db);

// The file is no address database at all: it does not begin with the
// database's signature, and the walk finds no record in it (a CSV file, a
// text, a picture). Nothing is to be made of it.
bool not_a_database(const Database& db);
constexpr char kNotADatabase[] = "not an address database";

// What a rewrite makes of each record of the old database, in file order:
// false drops it; it may change the record's counters and times.
using RecordChange = std::function<bool(veltrap::DBRecord&)>;

// Replaces the database by its records as change leaves them, in their
// order, and then those appended gives, in this order:
//  0. refuses a database, or a backup, that is a link (veltrap::file_at);
//  1. makes a new file beside path (path.new and random digits, made
//     exclusively) and writes into it the records as it walks path again,
//     which must hold the bytes it held when loaded; in the same walk copies
//     path's bytes to a new file beside path.bak made the same way; gives
//     both path's mode and owner, and flushes them to the disk;
//  2. reads the new file back: it must be a sound database holding exactly
//     those records;
//  3. reads the copy back and puts it in place of path.bak;
//  4. puts the new file in place of path in one step.
// A failure at any step removes the new files and throws ToolError
// (Exit::write_failed); the database is then unchanged, and so is path.bak
// when step 3 failed.
// Hands each record to append to the visitor it is given, in order.
using RecordSource = std::function<void(const RecordVisitor&)>;
void rewrite_database(const Database& db, const RecordChange& change, const RecordSource& appended = nullptr);

// Writes the empty database the plug-in creates when it finds none (the
// header with recordCount 0) at path, where nothing may be yet. Throws
// ToolError: Exit::exists when something is there, Exit::write_failed when
// it cannot be written (nothing is left behind then).
void create_database(const std::string& path);

// Copies the loaded database's file byte for byte to a new file at to, where
// nothing may be yet, by the same path as a rewrite: written beside to
// (to.new and random digits, made exclusively) with the database's mode and
// owner, flushed, read back against the bytes the load read, and only then
// put at to. Throws ToolError: Exit::exists when something is at to,
// Exit::write_failed when it cannot be written (nothing is left behind).
void copy_database(const Database& db, const std::string& to);

// The first free name of the form <folder of dbPath>/veltrap-backup-YYYY-MM-DD.dat
// (with -2, -3, ... before ".dat" when that one is taken), dated in local time.
std::string dated_backup_path(const std::string& dbPath, std::time_t now);

using veltrap::names::backup_path;
using veltrap::names::new_file_path;

// What the file at path is among the files of the database at dbPath (the
// database, its backup, or a new file a change writes beside them), compared
// as files however the paths are spelt; empty when it is none of them.
std::string database_file_at(const std::string& path, const std::string& dbPath);

// Throws ToolError (Exit::bad_argument) when what writes to output would
// write over a file of the database at dbPath or over a file that begins
// with a database's signature; what names the writer in the message.
void refuse_output_over_database(const std::string& output, const std::string& dbPath, const std::string& what);

// Throws ToolError (Exit::bad_argument) when a change's input is one of the
// files of the database at dbPath, which the change writes.
void refuse_input_among_database_files(const std::string& input, const std::string& dbPath);

// What veltrap-db and the manager say of a file of theirs that is a link
// (veltrap::file_at): "is a link (...), which is never written through, ...".
std::string linked_text();

// Throws ToolError (Exit::write_failed) when the file at path is a link,
// saying so and then outcome ("nothing was changed", say).
void refuse_linked(const std::string& path, const std::string& outcome);

// A file the user keeps (an OUTPUT, the manager's export, the ignore list
// and its backup, the manager's settings), written as veltrap::KeptFile
// writes every such file: beside it, flushed, read back and put in place in
// one step. Every failure throws ToolError (Exit::write_failed), saying why
// and "PATH is unchanged"; the new file is then gone.
class KeptOutput {
public:
    // Refuses a file that is a link; text: the system's line ends.
    KeptOutput(const std::string& path, bool text);
    // Writes bytes; a failure is told by keep.
    void write(const std::string& bytes) { file_.write(bytes.data(), bytes.size()); }
    // Puts the file in place, through the disk, or places it anew where
    // nothing is.
    void keep();

private:
    [[noreturn]] void refuse() const;
    std::string path_;
    veltrap::KeptFile file_;
};

// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& bytes);

// The files at a and b hold the same bytes, read in blocks; false also when
// either cannot be read.
bool same_bytes(const std::string& a, const std::string& b);

// The file at path holds exactly the parts, one after another.
bool file_holds(const std::string& path, std::initializer_list<const std::string*> parts);

}  // namespace dbtool

#endif
