#include "local_clock.h"

#include "csv/local_time.h"

namespace dbtool {

namespace {

constexpr std::uint32_t kSlotSeconds = 86400;  // one day of UTC
constexpr std::size_t kSlots = 8192;  // over twenty years of days

struct Slot {
    std::uint32_t key = UINT32_MAX;
    std::int32_t offset = 0;  // local time less UTC, in seconds
    bool uniform = false;     // the offset holds for the whole day
};

Slot gSlots[kSlots];

// The offset at t; false when the runtime cannot convert t.
bool offset_at(std::uint32_t t, std::int64_t& offset) {
    std::tm local;
    if (!veltrap::c_runtime_local_time(t, local)) return false;
    offset = veltrap::seconds_from_fields(local) - t;
    return true;
}

}  // namespace

bool utc_time(std::uint32_t t, std::tm& fields) {
    veltrap::fields_from_seconds(std::int64_t{t}, fields);
    return true;
}

bool cached_local_time(std::uint32_t t, std::tm& local) {
    const std::uint32_t key = t / kSlotSeconds;
    Slot& slot = gSlots[key % kSlots];
    if (slot.key != key) {
        const std::uint32_t first = key * kSlotSeconds;
        const std::uint32_t last = first > UINT32_MAX - (kSlotSeconds - 1) ? UINT32_MAX : first + (kSlotSeconds - 1);
        std::int64_t atFirst = 0, atLast = 0;
        slot.key = key;
        slot.uniform = offset_at(first, atFirst) && offset_at(last, atLast) && atFirst == atLast;
        slot.offset = static_cast<std::int32_t>(atFirst);
    }
    if (!slot.uniform) return veltrap::c_runtime_local_time(t, local);
    veltrap::fields_from_seconds(std::int64_t{t} + slot.offset, local);
    return true;
}

}  // namespace dbtool
