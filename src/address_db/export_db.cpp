// The CSV export: the whole database as semicolon-separated text beside it,
// rewritten from scratch each time the configuration dialog is confirmed.
#include <cstring>
#include <ctime>

#include "address_db.h"
#include "module_state.h"

namespace veltrap {

namespace {

constexpr const char kExportHeading[] = "Address;Counter good;Counter bad;Last good;Last bad\n";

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

// Addresses come from spam headers and the export is opened in spreadsheets:
// one that begins like a formula gets a leading apostrophe, so that it is
// shown as text instead of being evaluated.
bool looks_like_formula(const char* address) {
    return address[0] == '=' || address[0] == '+' || address[0] == '-' || address[0] == '@';
}

// Writes a stored time in local time as "DD.MM.YYYY hh:mm:ss". A time that
// the C library cannot convert (with a 32-bit time_t, every stored value
// from 2^31 on) leaves the field empty, so the line keeps its five fields.
void write_local_time(std::FILE* out, std::uint32_t stored) {
    const std::time_t t = static_cast<std::time_t>(stored);
    const std::tm* local = std::localtime(&t);
    if (local == nullptr) return;
    std::fprintf(out, "%02i.%02i.%04i ", local->tm_mday, local->tm_mon + 1, local->tm_year + 1900);
    std::fprintf(out, "%02i:%02i:%02i", local->tm_hour, local->tm_min, local->tm_sec);
}

}  // namespace

void ExportDB() {
    RecordScan scan(strDBFile);
    if (!scan.is_open()) return;  // no database: an earlier export stays as it is

    char path[kMaxPath];
    if (!export_path(path, strDBFile)) return;
    File file(path, "wt");
    if (!file) return;
    std::FILE* out = file.get();

    std::fputs(kExportHeading, out);
    DBRecord record;
    while (scan.next(record)) {
        if (looks_like_formula(record.address)) std::fputc('\'', out);
        std::fputs(record.address, out);
        std::fprintf(out, ";%lu;%lu;", static_cast<unsigned long>(record.counterGood),
                     static_cast<unsigned long>(record.counterBad));
        write_local_time(out, record.lastGood);
        std::fputc(';', out);
        write_local_time(out, record.lastBad);
        std::fputc('\n', out);
    }
}

}  // namespace veltrap
