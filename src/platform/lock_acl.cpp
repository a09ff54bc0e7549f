/*
 * Walks the entries of a Windows ACL once with two offsets, one for reading and one for writing,
 * and builds the lock file's list behind the writing one. Each entry's bounds are checked before
 * its fields are used, and a bad one ends the walk with 0. The header is filled in last, when the
 * size and count are known. A result of 0 can therefore leave out partly overwritten.
 */
#include "platform/lock_acl.h"

#include <cstring>

namespace veltrap {

namespace {

constexpr std::size_t kAclHeaderSize = 8;
constexpr std::size_t kAceHeaderSize = 8;  // type, flags, size, access mask
constexpr std::size_t kSidFixedSize = 8;   // revision, sub-authority count, authority
constexpr unsigned kMaxSubAuthorities = 15;

std::uint16_t u16_at(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift: as an int, a top byte of 0x80 or more shifted by 24 would
// not fit.
std::uint32_t u32_at(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_u16(unsigned char* p, std::size_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool is_deny(std::uint8_t type) {
    return type == ace::kAccessDenied || type == ace::kAccessDeniedObject || type == ace::kAccessDeniedCallback ||
           type == ace::kAccessDeniedCallbackObject;
}

}  // namespace

std::size_t derive_lock_dacl(const unsigned char* dacl, std::size_t size, unsigned char* out, std::size_t room) {
    if (size < kAclHeaderSize || room < kAclHeaderSize) return 0;
    const std::size_t aclSize = u16_at(dacl + 2);
    const unsigned count = u16_at(dacl + 4);
    if (aclSize < kAclHeaderSize || aclSize > size) return 0;
    const std::uint8_t revision = dacl[0];
    std::size_t read = kAclHeaderSize, written = kAclHeaderSize;
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i) {
        // read never passes aclSize, so this unsigned subtraction cannot wrap.
        if (aclSize - read < 4) return 0;
        const unsigned char* const entry = dacl + read;
        const std::uint8_t type = entry[0], flags = entry[1];
        const std::size_t entrySize = u16_at(entry + 2);
        // An entry size below 4, zero above all, would not carry read past the entry's own start.
        if (entrySize < 4 || entrySize > aclSize - read) return 0;
        read += entrySize;
        if (flags & ace::kInheritOnly) continue;
        if (type != ace::kAccessAllowed && !is_deny(type)) continue;
        if (entrySize < kAceHeaderSize) return 0;
        // Generic write, 0x40000000, becomes 0x00120116, which holds the 0x0002 bit tested below.
        const std::uint32_t mask = map_generic_file_access(u32_at(entry + 4));
        if (is_deny(type)) {
            if (room - written < entrySize) return 0;
            std::memmove(out + written, entry, entrySize);
            out[written + 1] = 0;
            put_u32(out + written + 4, mask);
            written += entrySize;
            ++kept;
            continue;
        }
        if (!(mask & file_access::kWriteData)) continue;
        if (entrySize < kAceHeaderSize + kSidFixedSize) return 0;
        const unsigned subAuthorities = entry[kAceHeaderSize + 1];
        const std::size_t sidSize = kSidFixedSize + 4 * subAuthorities;
        if (subAuthorities > kMaxSubAuthorities || kAceHeaderSize + sidSize > entrySize) return 0;
        // Two sub-authorities give a SID of 16 bytes and an entry of 24; bytes behind the SID are
        // not copied.
        const std::size_t newSize = kAceHeaderSize + sidSize;
        if (room - written < newSize) return 0;
        // The SID first: the new entry's header may lie where the old one's was.
        std::memmove(out + written + kAceHeaderSize, entry + kAceHeaderSize, sidSize);
        out[written] = ace::kAccessAllowed;
        out[written + 1] = 0;
        put_u16(out + written + 2, newSize);
        put_u32(out + written + 4, kLockFileAccess | (mask & file_access::kDelete));
        written += newSize;
        ++kept;
    }
    // With no entry kept this is a bare 8-byte header, an empty list that grants nobody access.
    out[0] = revision;
    out[1] = 0;
    put_u16(out + 2, written);
    put_u16(out + 4, kept);
    out[6] = out[7] = 0;
    return written;
}

}  // namespace veltrap
