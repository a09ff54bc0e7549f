// Which slots of a fixed pool in static storage are taken: threads take a
// free slot and give it back without waiting and without a lock.
#ifndef VELTRAP_SLOT_POOL_H
#define VELTRAP_SLOT_POOL_H

#include <atomic>

namespace veltrap {

template <int kSlots>
class SlotFlags {
public:
    static_assert(kSlots > 0, "a pool holds at least one slot");

    // The first free slot, now taken; -1 when every one is held.
    int take() {
        for (int i = 0; i < kSlots; ++i)
            if (!inUse_[i].exchange(true, std::memory_order_acquire)) return i;
        return -1;
    }
    void give_back(int slot) { inUse_[slot].store(false, std::memory_order_release); }

private:
    std::atomic<bool> inUse_[kSlots] = {};
};

}  // namespace veltrap

#endif
