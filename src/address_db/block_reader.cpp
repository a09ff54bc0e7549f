#include "address_db/block_reader.h"

#include <atomic>

namespace veltrap {

namespace {

// Enough for the checks that run at once (check_storage.h), a writer and an
// export; past it readers fall back to their own small blocks.
constexpr int kPooledBlocks = 8;

unsigned char gBlocks[kPooledBlocks][BlockBuffer::kPooledSize];
std::atomic_flag gBlockInUse[kPooledBlocks] = {ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT,
                                               ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT, ATOMIC_FLAG_INIT};

}  // namespace

BlockBuffer::BlockBuffer() : bytes_(own_), size_(kOwnSize) {
    for (int i = 0; i < kPooledBlocks; ++i) {
        if (!gBlockInUse[i].test_and_set(std::memory_order_acquire)) {
            slot_ = i;
            bytes_ = gBlocks[i];
            size_ = kPooledSize;
            return;
        }
    }
}

BlockBuffer::~BlockBuffer() {
    if (slot_ >= 0) gBlockInUse[slot_].clear(std::memory_order_release);
}

}  // namespace veltrap
