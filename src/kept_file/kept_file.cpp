/*
 * Writes a file's new contents under a second name beside the target, checks them by reading them
 * back, and only then puts them at the target's name. Writing comes first, then finish, which
 * closes and verifies, then keep or place, which both call finish themselves. The first fault
 * sticks and makes every later step fail. A new file that was never placed is removed by the
 * destructor, so a failed attempt leaves no leftover on purpose.
 */
#include "kept_file/kept_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_handle.h"

namespace veltrap {

namespace {

// Folds in one byte after another, so the digest depends on the byte sequence alone and not on how
// calls split it. That lets writes of varying sizes be compared with reads of 4096 bytes.
void add_to_digest(std::uint64_t& digest, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3u;
}

}  // namespace

KeptFile::KeptFile(const char* path, bool text, std::size_t room) : text_(text) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof path_) {
        fail(Fault::no_room);
        return;
    }
    std::memcpy(path_, path, length + 1);
    if (file_at(path_) == FileAt::linked) {
        fault_ = Fault::linked;
        return;
    }
    // Written as binary: the line ends are put in here, so that what is read
    // back is what went to the disk.
    stream_ = create_new_beside(path_, newPath_, room < sizeof newPath_ ? room : sizeof newPath_, false);
    // Clearing the name keeps the destructor from removing a file that this object did not create.
    if (stream_ == nullptr) {
        newPath_[0] = '\0';
        fail(Fault::no_room);
    }
}

KeptFile::~KeptFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!placed_ && newPath_[0] != '\0') remove_file(newPath_);
}

// Keeps the first fault with its errno, so a later failure that merely follows from it cannot hide
// the cause. Call it before anything else can change errno.
void KeptFile::fail(Fault fault) {
    if (fault_ != Fault::none) return;
    fault_ = fault;
    error_ = errno;
}

bool KeptFile::put(const char* bytes, std::size_t size) {
    if (size == 0) return true;
    if (std::fwrite(bytes, 1, size, stream_) != size) {
        fail(Fault::write);
        return false;
    }
    // The first kStartSize bytes are kept as they are, because write_start may replace them and a
    // digest cannot take bytes back. With size_ 4 short of kStartSize, a write of 10 bytes puts 4
    // into start_ and 6 into the digest.
    const std::size_t inStart = size_ < kStartSize ? std::min<std::size_t>(size, kStartSize - size_) : 0;
    if (inStart > 0) std::memcpy(start_ + size_, bytes, inStart);
    add_to_digest(digest_, reinterpret_cast<const unsigned char*>(bytes) + inStart, size - inStart);
    size_ += size;
    return true;
}

// Overwrites bytes already written, so size_ stays as it is and size may not exceed it. The seek
// back to the end lets later writes append again.
bool KeptFile::write_start(const void* bytes, std::size_t size) {
    if (!good() || finished_) return false;
    if (text_ || size > kStartSize || size > size_) {
        fail(Fault::write);
        return false;
    }
    if (!seek_to(stream_, 0) || std::fwrite(bytes, 1, size, stream_) != size || !seek_to(stream_, 0, SEEK_END)) {
        fail(Fault::write);
        return false;
    }
    std::memcpy(start_, bytes, size);
    return true;
}

bool KeptFile::write(const void* bytes, std::size_t size) {
    if (!good() || finished_) return false;
    const char* at = static_cast<const char*>(bytes);
    const char* const end = at + size;
    if (!text_ || !kCrlfLineEnds) return put(at, size);
    // "\n" becomes CR LF, as a text stream writes it.
    while (at < end) {
        const char* const lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* const stop = lf != nullptr ? lf : end;
        if (!put(at, static_cast<std::size_t>(stop - at))) return false;
        // Without a further line end, the piece just put was the last. For "a\nb" the puts are
        // "a", CR LF and "b", so size_ grows by 4, not 3.
        if (lf == nullptr) break;
        if (!put("\r\n", 2)) return false;
        at = lf + 1;
    }
    return true;
}

bool KeptFile::finish() {
    if (finished_) return good();
    // Set before the outcome is known: further writes are refused, and a second call only repeats
    // the result.
    finished_ = true;
    if (stream_ == nullptr) return false;
    if (good() && !flush_to_disk(stream_)) fail(Fault::write);
    // Closes even after a fault, and clearing stream_ keeps the destructor from closing it twice.
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!closed) fail(Fault::write);
    if (!good()) return false;
    File back(newPath_, "rb");
    if (!back) {
        fail(Fault::read_back);
        return false;
    }
    unsigned char block[4096];
    std::setvbuf(back.get(), nullptr, _IONBF, 0);  // read straight into block: the C runtime would allocate
    // The digest must start from the same value as digest_, or equal contents would not match.
    std::uint64_t digest = 0xcbf29ce484222325u, size = 0;
    bool startSame = true;
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, back.get())) > 0) {
        const std::size_t inStart = size < kStartSize ? std::min<std::size_t>(got, kStartSize - size) : 0;
        if (inStart > 0) startSame = startSame && std::memcmp(block, start_ + size, inStart) == 0;
        add_to_digest(digest, block + inStart, got - inStart);
        size += got;
    }
    // A read error ends the loop just as the end of the file does, so ferror has to tell them
    // apart.
    if (std::ferror(back.get()) != 0 || size != size_ || !startSame || digest != digest_) fail(Fault::read_back);
    return good();
}

bool KeptFile::keep(unsigned how) {
    if (!finish()) return false;
    // A link at the name (see the constructor) is never replaced; nothing
    // there is placed anew, so that a file made meanwhile is not lost.
    const FileAt there = file_at(path_);
    const bool placed = there == FileAt::linked  ? false
                        : there == FileAt::missing ? place_new_file(newPath_, path_, how)
                                                   : replace_file(newPath_, path_, how);
    if (!placed) {
        fail(there == FileAt::linked ? Fault::linked : Fault::replace);
        return false;
    }
    // From here on the destructor leaves the file alone.
    placed_ = true;
    return true;
}

// Unlike keep, does not look at what is at path_ and never calls replace_file.
bool KeptFile::place(unsigned how) {
    if (!finish()) return false;
    if (!place_new_file(newPath_, path_, how)) {
        fail(Fault::replace);
        return false;
    }
    placed_ = true;
    return true;
}

}  // namespace veltrap
