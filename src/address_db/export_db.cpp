// The CSV export: the whole database as semicolon-separated text beside it,
// rewritten from scratch each time the configuration dialog is confirmed.
// The line format lives in csv_record, which the database tool reads back.
#include <cstring>

#include "address_db/address_db.h"
#include "address_db/csv_record.h"
#include "platform/platform.h"

namespace veltrap {

namespace {

// The export path: the database path with its last three characters
// replaced by "csv" (veltrap.dat becomes veltrap.csv). False when the path
// is too short to have an extension.
bool export_path(char (&out)[kMaxPath], const char* dbPath) {
    const void* nul = std::memchr(dbPath, '\0', kMaxPath - 1);
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - dbPath)
                                              : kMaxPath - 1;
    if (length < 3) return false;
    std::memcpy(out, dbPath, length);
    std::memcpy(out + length - 3, "csv", 3);
    out[length] = '\0';
    return true;
}

}  // namespace

void export_db(const char* dbPath) {
    RecordScan scan(dbPath);
    if (!scan.is_open()) return;  // no database: an earlier export stays as it is

    char path[kMaxPath];
    if (!export_path(path, dbPath)) return;
    File file(path, "wt");
    if (!file) return;
    std::FILE* out = file.get();

    std::fputs(kCsvHeading, out);
    std::fputc('\n', out);
    DBRecord record;
    char line[kCsvLineSize];
    while (scan.next(record)) {
        std::fwrite(line, 1, format_csv_record(record, line), out);
        std::fputc('\n', out);
    }
}

}  // namespace veltrap
