// Windows text mode, as its C runtime reads a file opened for text: each CR
// LF one "\n", a Ctrl-Z the end of the text, every other byte as it is (a
// lone CR too). The one reader of a text file the user keeps (the ignore
// list) for the plug-in, veltrap-db and the manager alike, on Windows and in
// the native builds; portable, with the caller's buffer.
#ifndef VELTRAP_PLATFORM_TEXT_MODE_H
#define VELTRAP_PLATFORM_TEXT_MODE_H

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace veltrap {

// The byte that ends a text, whatever follows it.
constexpr char kTextEnd = '\x1a';

// How many of size bytes a text-mode read reaches: those before the first
// Ctrl-Z.
inline std::size_t text_mode_length(const char* bytes, std::size_t size) {
    const void* const end = std::memchr(bytes, kTextEnd, size);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - bytes) : size;
}

class TextModeReader {
public:
    TextModeReader() = default;  // reads nothing until one that reads a file is put in its place
    // Reads the binary stream file from where it stands, in blocks of size
    // bytes into buffer.
    TextModeReader(std::FILE* file, char* buffer, std::size_t size)
        : file_(file), buffer_(buffer), size_(size), ended_(false) {}

    // The next character of the text; EOF at its end (a Ctrl-Z, or the
    // file's end) or when the file cannot be read further.
    int get() {
        if (ended_) return EOF;
        int c = held_ != EOF ? held_ : byte();
        held_ = EOF;
        if (c == EOF || c == static_cast<unsigned char>(kTextEnd)) {
            ended_ = true;
            return EOF;
        }
        if (c == '\r') {
            const int next = byte();
            if (next == '\n') return '\n';
            held_ = next;  // the CR stays; what follows it is the next character
        }
        return c;
    }

    // Whether reading failed (rather than reaching the end).
    bool failed() const { return std::ferror(file_) != 0; }

    // Back to the file's beginning; false when the file cannot go there.
    bool rewind() {
        at_ = got_ = 0;
        held_ = EOF;
        ended_ = false;
        return std::fseek(file_, 0, SEEK_SET) == 0;
    }

private:
    int byte() {
        if (at_ == got_) {
            at_ = 0;
            got_ = std::fread(buffer_, 1, size_, file_);
            if (got_ == 0) return EOF;
        }
        return static_cast<unsigned char>(buffer_[at_++]);
    }

    std::FILE* file_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0, got_ = 0;  // the unread bytes of the block in buffer_
    int held_ = EOF;                // the byte read after a lone CR, not yet given
    bool ended_ = true;  // until a file is given
};

}  // namespace veltrap

#endif
