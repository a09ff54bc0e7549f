#include "address_db/block_reader.h"

#include "pool/slot_pool.h"

namespace veltrap {

namespace {

// Enough for the checks that run at once (check_storage.h), a writer and an
// export; past it readers fall back to their own small blocks.
constexpr int kPooledBlocks = 8;

unsigned char gBlocks[kPooledBlocks][BlockBuffer::kPooledSize + BlockBuffer::kReadSlack];
SlotFlags<kPooledBlocks> gBlockInUse;

}  // namespace

BlockBuffer::BlockBuffer() : slot_(gBlockInUse.take()), bytes_(own_), size_(kOwnSize) {
    if (slot_ < 0) return;
    bytes_ = gBlocks[slot_];
    size_ = kPooledSize;
}

BlockBuffer::~BlockBuffer() {
    if (slot_ >= 0) gBlockInUse.give_back(slot_);
}

}  // namespace veltrap
