#include "record_list.h"

#include <cstring>

namespace dbtool {

void RecordList::push_back(const DBRecord& r) {
    unsigned char encoded[veltrap::kMaxRecordSize];
    const std::size_t size = veltrap::encode_record(encoded, r.address, r.addressLength, r.counterGood, r.counterBad,
                                                    r.lastGood, r.lastBad);
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.append(reinterpret_cast<const char*>(encoded), size);
}

DBRecord RecordList::operator[](std::size_t i) const {
    DBRecord r;
    veltrap::decode_record(reinterpret_cast<const unsigned char*>(bytes_.data()) + starts_[i], r);
    return r;
}

void RecordList::set_fields(std::size_t i, const DBRecord& r) {
    unsigned char* fields = reinterpret_cast<unsigned char*>(&bytes_[starts_[i]]);
    fields += 2 + fields[0];
    veltrap::store_u32(fields, r.counterGood);
    veltrap::store_u32(fields + 4, r.counterBad);
    veltrap::store_u32(fields + 8, r.lastGood);
    veltrap::store_u32(fields + 12, r.lastBad);
}

std::string RecordList::address(std::size_t i) const {
    return bytes_.substr(starts_[i] + 1, static_cast<unsigned char>(bytes_[starts_[i]]));
}

bool RecordList::address_is(std::size_t i, const char* address, std::size_t length) const {
    const char* stored = bytes_.data() + starts_[i];
    return static_cast<unsigned char>(stored[0]) == length && std::memcmp(stored + 1, address, length) == 0;
}

}  // namespace dbtool
