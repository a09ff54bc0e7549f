#include "record_table.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace manager {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
        row.raw = static_cast<std::uint32_t>(raw_.size());
        row.rawLength = r.addressLength;
        raw_.append(r.address, r.addressLength);
        std::string shown = dbtool::printable(dbtool::address_of(r));
        if (shown.size() > 255) shown.resize(255);  // only an address of control bytes grows that long
        row.text = static_cast<std::uint32_t>(text_.size());
        row.length = static_cast<std::uint8_t>(shown.size());
        text_ += shown;
        rows_.push_back(row);
    }
    folded_ = text_;
    for (char& c : folded_) c = fold(c);
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    sort(sortColumn_, ascending_);
}

std::string RecordTable::cell(const Row& r, Column c) const {
    switch (c) {
        case Column::address: return shown_address(r);
        case Column::kind: return dbtool::class_name(r.kind);
        case Column::good: return std::to_string(r.counterGood);
        case Column::bad: return std::to_string(r.counterBad);
        case Column::lastGood: return dbtool::local_time(r.lastGood);
        case Column::lastBad: return dbtool::local_time(r.lastBad);
    }
    return "";
}

void RecordTable::sort(Column c, bool ascending) {
    sortColumn_ = c;
    ascending_ = ascending;
    std::iota(order_.begin(), order_.end(), 0u);
    const auto key = [&](const Row& r) -> std::uint32_t {
        switch (c) {
            case Column::kind: return static_cast<std::uint32_t>(r.kind);
            case Column::good: return r.counterGood;
            case Column::bad: return r.counterBad;
            case Column::lastGood: return r.lastGood;
            case Column::lastBad: return r.lastBad;
            case Column::address: break;
        }
        return 0;
    };
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        const Row& x = rows_[a];
        const Row& y = rows_[b];
        if (c == Column::address) {
            const int d = std::memcmp(folded_.data() + x.text, folded_.data() + y.text, std::min(x.length, y.length));
            return d != 0 ? d < 0 : x.length < y.length;
        }
        if (c == Column::kind) return std::strcmp(dbtool::class_name(x.kind), dbtool::class_name(y.kind)) < 0;
        return key(x) < key(y);
    };
    if (ascending) std::stable_sort(order_.begin(), order_.end(), less);
    else std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return less(b, a); });
    rebuild_view();
}

void RecordTable::set_filter(const std::string& text) {
    filter_ = text;
    for (char& c : filter_) c = fold(c);
    rebuild_view();
}

void RecordTable::rebuild_view() {
    if (filter_.empty()) {
        view_ = order_;
        return;
    }
    view_.clear();
    for (const std::uint32_t i : order_) {
        const Row& r = rows_[i];
        const char* begin = folded_.data() + r.text;
        if (std::search(begin, begin + r.length, filter_.begin(), filter_.end()) != begin + r.length) view_.push_back(i);
    }
}

}  // namespace manager
