#include "header_check/message_addresses.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "address_db/address_db.h"
#include "header_check/address_index.h"
#include "header_check/address_match.h"
#include "header_check/header_fields.h"

namespace veltrap {

namespace {

using namespace address_index;

const unsigned char* bytes_of(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

}  // namespace

MessageAddresses::MessageAddresses(const HeaderFields& fields, AddressIndex& storage)
    : fields_(fields), index_(storage), byteClass_(storage.byteClass), quickFilter_(storage.quick),
      unindexed_(fields.from(fields.end())) {
    AddressIndex& index = index_;
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool run = part_of_address(ch);
        index.byteClass[c] = static_cast<unsigned char>((run ? kRun | kAddress : 0) | (ch == '@' ? kAddress : 0));
    }
    std::memset(index.quick, 0, sizeof index.quick);
    std::memset(index.filter, 0, sizeof index.filter);
    for (const HDRFIELD& field : fields_) index.add_run_starts(bytes_of(field_value(field)));
    index_substrings();
}

void MessageAddresses::index_substrings() {
    AddressIndex& index = index_;
    // Count first, so that only as much of the table is cleared as this message needs.
    std::size_t entries = 0;
    auto field = fields_.begin();
    for (; field != fields_.end(); ++field) {
        std::size_t inValue = 0;
        const bool fits = index.for_each_substring(bytes_of(field_value(*field)), everySubstring_,
                                                   [&](const unsigned char*, std::size_t) {
                                                       return entries + ++inValue <= kMaxEntries;
                                                   });
        if (!fits) break;
        entries += inValue;
    }
    unindexed_ = fields_.from(field);
    index.clear_slots(entries);
    for (field = fields_.begin(); field != unindexed_.begin(); ++field)
        index.for_each_substring(bytes_of(field_value(*field)), everySubstring_,
                                 [&](const unsigned char* s, std::size_t length) {
                                     index.insert(s, length);
                                     return true;
                                 });
}

bool MessageAddresses::may_name_by_eight(const RecordView& record) const {
    const AddressIndex& index = index_;
    const std::size_t length = record.length();
    const unsigned char* address = record.address();
    if (length == 0 || !index.in_run(address[0])) return true;  // left to the direct search
    // The eight bytes after the length byte lie inside the record, whose NUL
    // and four fields follow the address; the address ends at its length or
    // at a NUL within.
    std::uint32_t low = load_u32(address);
    std::uint32_t high = load_u32(address + 4);
    if (length < 4) {
        low &= (std::uint32_t{1} << (8 * length)) - 1;
        high = 0;
    } else if (length < 8) {
        high &= length == 4 ? 0 : (std::uint32_t{1} << (8 * (length - 4))) - 1;
    }
    if (cut_at_zero(low))
        high = 0;
    else
        cut_at_zero(high);
    return index.has_prefix(low, high);
}

bool MessageAddresses::names(const char* address) {
    AddressIndex& index = index_;
    const unsigned char* a = bytes_of(address);
    const std::size_t length = std::strlen(address);
    if (length == 0 || length > kMaxAddressLength || !index.in_run(a[0]) || !index.in_run(a[length - 1]))
        return fields_name_address(fields_, address);
    if (!everySubstring_) {
        bool addressBytes = true;
        for (std::size_t i = 0; i < length && addressBytes; ++i) addressBytes = (index.byteClass[a[i]] & kAddress) != 0;
        if (!addressBytes) {
            everySubstring_ = true;
            index_substrings();
        }
    }
    if (index.contains(a, length)) return fields_name_address(fields_, address);
    return fields_name_address(unindexed_, address);
}

}  // namespace veltrap
