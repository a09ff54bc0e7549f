// The database as the tool holds it: read whole, walked by the database
// module, and replaced only by a new file that has been read back.
#ifndef VELTRAP_DBTOOL_DATABASE_FILE_H
#define VELTRAP_DBTOOL_DATABASE_FILE_H

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "address_db/address_db.h"
#include "address_db/db_verify.h"
#include "names/names.h"
#include "platform/platform.h"
#include "record_list.h"

namespace dbtool {

using veltrap::DBCheck;
using veltrap::WalkStep;

struct Database {
    std::string path;
    std::string bytes;               // the file as read: the backup, and to notice a change meanwhile
    DBCheck check;                   // what the walk found
    RecordList records;              // every record the walk kept, in file order
    std::vector<WalkStep> findings;  // every place where the walk mended or dropped something
    // Held by a database loaded to be changed, until it is replaced: no
    // learning lands between the load and the replace.
    std::shared_ptr<veltrap::WriterLock> writerLock;
};

// Reads the database at path once and walks it. Throws ToolError
// (Exit::no_file) when there is no file or it cannot be read.
Database load_database(const std::string& path);

// load_database for a command that rewrites the database: takes the
// database's writer lock first, as the plug-in does to learn, and keeps it
// in the result. Throws ToolError (Exit::write_failed) when another writer
// holds it for longer than the plug-in would wait.
Database load_database_to_change(const std::string& path);

// One line for each damage the walk found, with its offset; none for a
// sound file. At most maxLines, the last of them saying how many more.
std::vector<std::string> describe_damage(const Database& db, std::size_t maxLines = 40);

// Throws ToolError (Exit::damaged) unless the database is sound; for the
// commands that change it.
void require_sound(const Database& db);

// Replaces the database by one holding records, in this order:
//  0. refuses a database that is a link (a symbolic link or reparse point,
//     or one of several hard links);
//  1. writes a new file beside path (path.new and random digits, made
//     exclusively), with path's mode and owner, and flushes it to the disk;
//  2. reads it back: it must be a sound database holding exactly records;
//  3. checks that path still holds the bytes it held when loaded;
//  4. writes those bytes to a new file beside path.bak in the same way,
//     reads it back and puts it in place of path.bak;
//  5. puts the new file in place of path in one step.
// A failure at any step removes the new files and throws ToolError
// (Exit::write_failed); the database is then unchanged, and so is path.bak
// when step 4 failed.
void rewrite_database(const Database& db, const RecordList& records);

// Writes the empty database the plug-in creates when it finds none (the
// header with recordCount 0) at path, where nothing may be yet. Throws
// ToolError: Exit::exists when something is there, Exit::write_failed when
// it cannot be written (nothing is left behind then).
void create_database(const std::string& path);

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

// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string& bytes);

// Writes the parts one after another into a new file made exclusively beside
// path (veltrap::create_new_beside: path, ".new" and random hex digits),
// flushed to the disk; with attributesOf not empty, the new file first gets
// that file's mode and owner (attributes on Windows), set on its own
// descriptor. Returns the new file's name, or "" when it could not be
// written whole (it is then removed, and why holds the system's words).
std::string write_new_file(const std::string& path, std::initializer_list<const std::string*> parts,
                           std::string& why, const std::string& attributesOf = "");

// The file at path holds exactly the parts, one after another.
bool file_holds(const std::string& path, std::initializer_list<const std::string*> parts);

}  // namespace dbtool

#endif
