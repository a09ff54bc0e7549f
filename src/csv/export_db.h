// The CSV export of the database, beside it: the database's records in the
// line format of csv_record.h.
#ifndef VELTRAP_CSV_EXPORT_DB_H
#define VELTRAP_CSV_EXPORT_DB_H

namespace veltrap {

// Rewrites the export file beside the database at dbPath (".dat" becomes
// ".csv") from its records.
void export_db(const char* dbPath);

}  // namespace veltrap

#endif
