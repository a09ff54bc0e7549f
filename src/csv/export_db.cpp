// The CSV export: the whole database as semicolon-separated text beside it,
// rewritten from scratch each time the configuration dialog is confirmed.
// The line format lives in csv_record, which the database tool reads back.
// The new export is written to a new file beside the last one and takes its
// place only once all of it reached the file: a full disk or a failing
// device leaves the last export as it was.
#include <cstdio>
#include <cstring>

#include "address_db/block_reader.h"
#include "address_db/record_scan.h"
#include "csv/csv_record.h"
#include "csv/export_db.h"
#include "kept_file/kept_file.h"
#include "platform/file_handle.h"
#include "names/names.h"
#include "platform/platform.h"

namespace veltrap {

namespace {

// The export path: the database path with its last three characters
// replaced by "csv" (veltrap.dat becomes veltrap.csv). False when the
// database path is too short to have an extension.
bool export_path(char (&out)[kMaxPath], const char* dbPath) {
    const void* nul = std::memchr(dbPath, '\0', kMaxPath - 1);
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - dbPath)
                                              : kMaxPath - 1;
    constexpr std::size_t kExtensionLength = sizeof names::kExportExtension - 1;
    if (length < kExtensionLength) return false;
    std::memcpy(out, dbPath, length);
    std::memcpy(out + length - kExtensionLength, names::kExportExtension, kExtensionLength);
    out[length] = '\0';
    return true;
}

// Writes the heading and one line per record of the scan; false when any
// write failed.
bool write_lines(RecordScan& scan, KeptFile& out) {
    bool ok = out.write(kCsvHeading, sizeof kCsvHeading - 1) && out.write("\n", 1);
    DBRecord record;
    char line[kCsvLineSize];
    while (ok && scan.next(record)) {
        const std::size_t length = format_csv_record(record, line);
        ok = out.write(line, length) && out.write("\n", 1);
    }
    return ok;
}

}  // namespace

void export_db(const char* dbPath) {
    RecordScan scan(dbPath);
    if (!scan.is_open()) return;  // no database: an earlier export stays as it is

    char path[kMaxPath];
    if (!export_path(path, dbPath)) return;
    // A new file of this export's own, which no link planted beside the
    // export can lead elsewhere; a path that leaves no room for its suffix
    // gets no export, nor does an export that is a link.
    BlockBuffer buffer;  // declared first: the stream uses it until it is closed
    KeptFile file(path, true, kMaxPath);
    if (!file.good()) return;
    // The C runtime would allocate the stream's buffer.
    std::setvbuf(file.stream(), reinterpret_cast<char*>(buffer.data()), _IOFBF, buffer.size());
    // Put on the disk before it replaces the last export, although the export
    // can be made again from the database: a system that stops right after
    // the rename may otherwise keep the new name over data never written, and
    // the last export would be lost with it. The wait comes once per confirmed
    // dialog, after a scan of the whole database.
    if (write_lines(scan, file)) file.keep();
}

}  // namespace veltrap
