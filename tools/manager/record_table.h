// The records the manager shows: one row for each record of a loaded
// database, an order of the rows (sorted by a column) and the rows the
// filter lets through, in that order. The list view asks for rows by their
// place in view().
#ifndef VELTRAP_MANAGER_RECORD_TABLE_H
#define VELTRAP_MANAGER_RECORD_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "record_list.h"
#include "records.h"

namespace manager {

enum class Column { address, kind, good, bad, last_good, last_bad };
constexpr int kColumns = 6;

struct Row {
    std::uint32_t text = 0;  // where its address begins in the text pool
    std::uint32_t counterGood = 0, counterBad = 0, lastGood = 0, lastBad = 0;
    std::uint8_t length = 0;  // of its shown address
    std::uint8_t rawLength = 0;  // of its stored address
    dbtool::RecordClass kind = dbtool::RecordClass::unused;
    bool ignored = false;  // a line of the ignore list names it
    std::uint32_t raw = 0;  // where its stored address begins in the raw pool
};

class RecordTable {
public:
    // Takes the records in file order; the sort (by address at first) and the
    // filter stay as set.
    void assign(const dbtool::RecordList& records);

    std::size_t size() const { return rows_.size(); }
    const std::vector<std::uint32_t>& view() const { return view_; }
    const Row& row(std::size_t i) const { return rows_[i]; }

    // The address as the list shows it (anything but printable ASCII as \xNN).
    std::string shown_address(const Row& r) const { return std::string(text_, r.text, r.length); }
    // The address as the database stores it.
    std::string stored_address(const Row& r) const { return std::string(raw_, r.raw, r.rawLength); }
    // The text of a cell, as the list shows it.
    std::string cell(const Row& r, Column c) const;

    // Sorts by column, ascending or not; rows that agree keep file order.
    void sort(Column c, bool ascending);
    Column sort_column() const { return sortColumn_; }
    bool ascending() const { return ascending_; }
    // Shows only the rows whose shown address holds text, case ignored.
    void set_filter(const std::string& text);

    // Marks the rows whose stored address a line of the ignore list names, by
    // the plug-in's rule: the line and the address agree, case ignored, as
    // far as the shorter goes; an empty line names nothing.
    void mark_ignored(const std::vector<std::string>& lines);

    // The number of records of each class, indexed by RecordClass.
    std::size_t count(dbtool::RecordClass c) const { return counts_[static_cast<int>(c)]; }

private:
    void rebuild_view();

    std::vector<Row> rows_;
    std::string text_;    // the shown addresses back to back
    std::string folded_;  // the same, lower-cased, for the filter
    std::string raw_;     // the stored addresses back to back
    std::vector<std::uint32_t> order_;  // every row, sorted
    std::vector<std::uint32_t> view_;   // the rows of order_ the filter lets through
    std::string filter_;
    Column sortColumn_ = Column::address;
    bool ascending_ = true;
    std::size_t counts_[4] = {};
};

}  // namespace manager

#endif
