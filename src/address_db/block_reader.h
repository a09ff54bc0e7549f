// Reads a binary stream in large blocks and hands its bytes out in order, so
// that walking the database costs one read call per block instead of one per
// field. The buffer has a fixed size: memory does not grow with the file.
#ifndef VELTRAP_BLOCK_READER_H
#define VELTRAP_BLOCK_READER_H

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace veltrap {

class BlockReader {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    BlockReader() = default;
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Reads from stream's current position on; forgets what was buffered.
    void start(std::FILE* stream) {
        stream_ = stream;
        begin_ = end_ = 0;
        ended_ = false;
    }

    // Makes at least n bytes (n <= kBlockSize) available at data(); false when
    // the stream ends first, leaving whatever it still held available.
    bool fill(std::size_t n) {
        if (end_ - begin_ >= n) return true;
        if (begin_ > 0) {
            std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        while (end_ < n && !ended_) {
            const std::size_t got = std::fread(buffer_ + end_, 1, kBlockSize - end_, stream_);
            if (got == 0) ended_ = true;
            end_ += got;
        }
        return end_ >= n;
    }

    const unsigned char* data() const { return buffer_ + begin_; }
    std::size_t available() const { return end_ - begin_; }
    // Bytes consumed stay where they are until the next fill.
    void consume(std::size_t n) { begin_ += n; }

private:
    std::FILE* stream_ = nullptr;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    unsigned char buffer_[kBlockSize];
};

}  // namespace veltrap

#endif
