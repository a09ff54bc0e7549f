// The fixed storage of one indexed check: the message's address index, the
// ignore list's index and the ignore list's stream buffer, about 14 MB. A
// small pool of them lives in static storage, so that checks running at once
// in several threads each index their own message and none allocates; a
// check that finds every one taken judges the plain way.
#ifndef VELTRAP_CHECK_STORAGE_H
#define VELTRAP_CHECK_STORAGE_H

#include "header_check/address_index.h"
#include "header_check/ignore_index.h"
#include "header_check/ignore_questions.h"

namespace veltrap {

struct CheckSlot {
    AddressIndex addresses;
    IgnoreIndex ignore;
    IgnoreQuestions questions;  // a round's questions of the ignore index
    char listBuffer[64 * 1024];
};

// Takes a free slot of the pool for as long as it lives.
class CheckStorage {
public:
    static constexpr int kSlots = 4;

    CheckStorage();
    ~CheckStorage();
    CheckStorage(const CheckStorage&) = delete;
    CheckStorage& operator=(const CheckStorage&) = delete;

    // The slot, or null when other checks hold every one.
    CheckSlot* slot() const { return slot_; }

private:
    int index_ = -1;
    CheckSlot* slot_ = nullptr;
};

}  // namespace veltrap

#endif
