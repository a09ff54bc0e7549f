/*
 * Lends each check one static slot for as long as the object lives.
 */
#include "header_check/check_storage.h"

#include "pool/slot_pool.h"

namespace veltrap {

namespace {

CheckSlot gSlots[CheckStorage::kSlots];
SlotFlags<CheckStorage::kSlots> gSlotInUse;

}  // namespace

CheckStorage::CheckStorage() : index_(gSlotInUse.take()) {
    if (index_ >= 0) slot_ = &gSlots[index_];
}

CheckStorage::~CheckStorage() {
    // With all four taken, index_ stays negative and nothing is given back.
    if (index_ >= 0) gSlotInUse.give_back(index_);
}

}  // namespace veltrap
