#include "header_check/check_storage.h"

#include <atomic>

namespace veltrap {

namespace {

CheckSlot gSlots[CheckStorage::kSlots];
std::atomic_flag gSlotInUse[CheckStorage::kSlots] = {ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT,
                                                     ATOMIC_FLAG_INIT};

}  // namespace

CheckStorage::CheckStorage() {
    for (int i = 0; i < kSlots; ++i) {
        if (!gSlotInUse[i].test_and_set(std::memory_order_acquire)) {
            index_ = i;
            slot_ = &gSlots[i];
            return;
        }
    }
}

CheckStorage::~CheckStorage() {
    if (index_ >= 0) gSlotInUse[index_].clear(std::memory_order_release);
}

}  // namespace veltrap
