/*
 * Copies a database's records into rows that point into shared text pools, and shows them through
 * two lists of row numbers. assign fills rows and pools, then calls sort, which orders the row
 * numbers and calls rebuild_view to pick those the filter lets through; set_filter repeats only
 * that last step. Sorting and filtering read the lower-cased pool, mark_ignored the stored
 * addresses. Rows stay where assign put them, so a row number holds until the next assign, which
 * also clears the ignored marks: mark_ignored has to run again after it.
 */
#include "record_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "user_words.h"

#include "text/text.h"

namespace manager {

namespace {

using veltrap::ascii_lower;

}  // namespace

void RecordTable::assign(const dbtool::RecordList& records) {
    rows_.clear();
    text_.clear();
    raw_.clear();
    counts_[0] = counts_[1] = counts_[2] = counts_[3] = 0;
    rows_.reserve(records.size());
    raw_.reserve(records.bytes().size());
    text_.reserve(records.bytes().size());
    for (const veltrap::DBRecord r : records) {
        Row row;
        row.counterGood = r.counterGood;
        row.counterBad = r.counterBad;
        row.lastGood = r.lastGood;
        row.lastBad = r.lastBad;
        row.kind = dbtool::classify(r);
        ++counts_[static_cast<int>(row.kind)];
        // Taken before the append, so it is where this address will begin.
        row.raw = static_cast<std::uint32_t>(raw_.size());
        row.rawLength = r.addressLength;
        raw_.append(r.address, r.addressLength);
        row.text = static_cast<std::uint32_t>(text_.size());
        if (std::all_of(r.address, r.address + r.addressLength, [](char c) { return c >= 0x20 && c < 0x7F; })) {
            text_.append(r.address, r.addressLength);
            row.length = r.addressLength;
        } else {
            std::string shown = dbtool::printable(dbtool::address_of(r));
            if (shown.size() > 255) shown.resize(255);  // only an address of control bytes grows that long
            // The length has one byte: without the cut above, 256 characters would be stored as 0
            // while the pool grew by 256.
            row.length = static_cast<std::uint8_t>(shown.size());
            text_ += shown;
        }
        rows_.push_back(row);
    }
    // Lower-casing changes bytes in place, so a row's text and length fit both pools.
    folded_ = text_;
    for (char& c : folded_) c = ascii_lower(c);
    order_.resize(rows_.size());
    sort(sortColumn_, ascending_);
}

std::string RecordTable::cell(const Row& r, Column c) const {
    switch (c) {
        case Column::address: return shown_address(r);
        case Column::kind: return std::string(dbtool::class_name(r.kind)) + (r.ignored ? ", ignored" : "");
        case Column::good: return grouped(r.counterGood);
        case Column::bad: return grouped(r.counterBad);
        // A time the record was never seen so (its making, or nothing) is not shown.
        case Column::last_good: return r.counterGood == 0 ? "" : dbtool::local_time(r.lastGood);
        case Column::last_bad: return r.counterBad == 0 ? "" : dbtool::local_time(r.lastBad);
    }
    return "";
}

void RecordTable::mark_ignored(const std::vector<std::string>& lines) {
    std::vector<std::string> folded;
    for (const std::string& line : lines)
        if (!line.empty()) {
            folded.push_back(line);
            for (char& c : folded.back()) c = ascii_lower(c);
        }
    std::sort(folded.begin(), folded.end());
    // The set holds views into folded, which must not change from here on.
    std::unordered_set<std::string_view> whole(folded.begin(), folded.end());
    std::vector<std::size_t> lengths;  // of the lines, each once
    for (const std::string& line : folded)
        if (std::find(lengths.begin(), lengths.end(), line.size()) == lengths.end()) lengths.push_back(line.size());
    // rawLength is one byte, so at most 255 characters are copied here.
    char address[256];
    for (Row& r : rows_) {
        const std::size_t n = r.rawLength;
        for (std::size_t i = 0; i < n; ++i) address[i] = ascii_lower(raw_[r.raw + i]);
        const std::string_view a(address, n);
        bool named = false;
        // A line the address begins with.
        for (std::size_t length : lengths) named = named || (length <= n && whole.count(a.substr(0, length)) > 0);
        // A line that begins with the address: the first line not below it.
        if (!named && n > 0) {
            const auto at = std::lower_bound(folded.begin(), folded.end(), a,
                                             [](const std::string& line, std::string_view v) { return std::string_view(line) < v; });
            named = at != folded.end() && std::string_view(*at).substr(0, n) == a;
        }
        r.ignored = named;
    }
}

void RecordTable::sort(Column c, bool ascending) {
    sortColumn_ = c;
    ascending_ = ascending;
    // Each row's key in 64 bits (for the address its first 8 folded bytes), so
    // that the sort mostly compares numbers held side by side; rows whose
    // keys agree are told apart by their addresses, then by their file order.
    struct Keyed {
        std::uint64_t key;
        std::uint32_t row;
    };
    std::vector<Keyed> keyed(rows_.size());
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        std::uint64_t key = 0;
        switch (c) {
            case Column::address:
                // The first byte goes highest and short addresses are filled with zeros, so
                // comparing numbers compares text: "ab" becomes 0x6162 followed by six zero bytes.
                for (std::size_t b = 0; b < 8; ++b)
                    key = key << 8 | (b < r.length ? static_cast<unsigned char>(folded_[r.text + b]) : 0u);
                break;
            case Column::kind: key = static_cast<std::uint64_t>(dbtool::class_name(r.kind)[0]); break;  // b g m u
            case Column::good: key = r.counterGood; break;
            case Column::bad: key = r.counterBad; break;
            case Column::last_good: key = r.lastGood; break;
            case Column::last_bad: key = r.lastBad; break;
        }
        keyed[i] = {key, i};
    }
    const auto compare = [&](const Keyed& x, const Keyed& y) {  // <0, 0, >0 by the column alone
        if (x.key != y.key) return x.key < y.key ? -1 : 1;
        if (c != Column::address) return 0;
        const Row& a = rows_[x.row];
        const Row& b = rows_[y.row];
        const int d = std::memcmp(folded_.data() + a.text, folded_.data() + b.text, std::min(a.length, b.length));
        return d != 0 ? d : static_cast<int>(a.length) - static_cast<int>(b.length);
    };
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
        const int d = compare(x, y);
        // Descending turns round the column's result only; ties still go by row number, which also
        // gives std::sort, not stable itself, one definite result.
        if (d != 0) return ascending ? d < 0 : d > 0;
        return x.row < y.row;
    });
    // Relies on assign having given order_ one place for each row.
    for (std::size_t i = 0; i < keyed.size(); ++i) order_[i] = keyed[i].row;
    rebuild_view();
}

void RecordTable::set_filter(const std::string& text) {
    filter_ = text;
    for (char& c : filter_) c = ascii_lower(c);
    rebuild_view();
}

// Walks order_ rather than rows_, so the view comes out sorted without a sort of its own.
void RecordTable::rebuild_view() {
    if (filter_.empty()) {
        view_ = order_;
        return;
    }
    view_.clear();
    for (const std::uint32_t i : order_) {
        const Row& r = rows_[i];
        const char* begin = folded_.data() + r.text;
        // The search is held to this row's slice; across the pool, "ann" followed by "bob" would
        // match the filter "nb".
        if (std::search(begin, begin + r.length, filter_.begin(), filter_.end()) != begin + r.length) view_.push_back(i);
    }
}

}  // namespace manager
