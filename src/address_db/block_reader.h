// Reads a binary stream in large blocks and hands its bytes out in order, so
// that walking the database costs one read call per block instead of one per
// field. The blocks come from a small pool in static storage (BlockBuffer):
// memory does not grow with the file, and the calling thread's stack holds at
// most a small fallback block.
#ifndef VELTRAP_BLOCK_READER_H
#define VELTRAP_BLOCK_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace veltrap {

// A block for one reader: one of the pool's 64 KB blocks, or, while other
// threads hold every one of them, a 4 KB block of its own (slower, as good).
// Every block is followed by kReadSlack bytes that hold no data but can be
// read, so that a walk may load a whole vector past a record's last byte.
class BlockBuffer {
public:
    static constexpr std::size_t kPooledSize = 64 * 1024;
    static constexpr std::size_t kOwnSize = 4096;
    static constexpr std::size_t kReadSlack = 64;

    BlockBuffer();
    ~BlockBuffer();
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    unsigned char* data() { return bytes_; }
    std::size_t size() const { return size_; }

private:
    int slot_ = -1;  // the pool's block in use, or -1
    unsigned char* bytes_;
    std::size_t size_;
    unsigned char own_[kOwnSize + kReadSlack];
};

class BlockReader {
public:
    // Sees every byte read from the stream, once, in order.
    using ReadFn = void (*)(void* context, const unsigned char* bytes, std::size_t size);

    explicit BlockReader(BlockBuffer& block) : buffer_(block.data()), capacity_(block.size()) {}
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Reads from stream's current position on; forgets what was buffered.
    void start(std::FILE* stream) {
        stream_ = stream;
        begin_ = end_ = 0;
        ended_ = false;
        dropped_ = 0;
    }

    // Makes at least n bytes (n <= the block's size) available at data();
    // false when the stream ends first, leaving whatever it still held available.
    bool fill(std::size_t n) {
        if (end_ - begin_ >= n) return true;
        if (begin_ > 0) {
            dropped_ += begin_;
            std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        while (end_ < n && !ended_) {
            const std::size_t got = std::fread(buffer_ + end_, 1, capacity_ - end_, stream_);
            if (got == 0) ended_ = true;
            if (onRead_ != nullptr && got != 0) onRead_(context_, buffer_ + end_, got);
            end_ += got;
        }
        return end_ >= n;
    }

    void observe(ReadFn onRead, void* context) {
        onRead_ = onRead;
        context_ = context;
    }

    const unsigned char* data() const { return buffer_ + begin_; }
    unsigned char* mutable_data() { return buffer_ + begin_; }
    std::size_t available() const { return end_ - begin_; }
    // Bytes consumed stay where they are until the next fill.
    void consume(std::size_t n) { begin_ += n; }
    // How far from where the reading started the byte at p (in the block) lies.
    std::uint64_t distance_of(const unsigned char* p) const {
        return dropped_ + static_cast<std::uint64_t>(p - buffer_);
    }

private:
    unsigned char* buffer_;
    std::size_t capacity_;
    std::FILE* stream_ = nullptr;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    std::uint64_t dropped_ = 0;  // bytes moved out of the block by fills
    ReadFn onRead_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace veltrap

#endif
