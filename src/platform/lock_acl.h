// The permission list of the database's writer lock file on Windows, made
// from the database's own: only an account that may write the database can
// open the lock file, and so hold the lock. Pure byte work on Windows' ACL
// layout, with no system call, so that it builds and is tested natively too.
//
// An ACL is an 8-byte header (revision, a zero byte, its size in bytes and
// its count of entries, 16-bit little-endian, two zero bytes) followed by
// its entries. Each entry begins with its type, its flags and its size in
// bytes (16-bit), then the 32-bit access mask; an allow or deny entry then
// holds its SID: revision, count of sub-authorities (at most 15), the
// 6-byte authority and the 32-bit sub-authorities.
#ifndef VELTRAP_LOCK_ACL_H
#define VELTRAP_LOCK_ACL_H

#include <cstddef>
#include <cstdint>

namespace veltrap {

// A file's access rights, numbered as Windows numbers them.
namespace file_access {
constexpr std::uint32_t kWriteData = 0x0002;
constexpr std::uint32_t kDelete = 0x00010000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericRead = 0x80000000;
// What the generic rights stand for on a file.
constexpr std::uint32_t kFileGenericRead = 0x00120089;
constexpr std::uint32_t kFileGenericWrite = 0x00120116;
constexpr std::uint32_t kFileGenericExecute = 0x001200A0;
constexpr std::uint32_t kFileAllAccess = 0x001F01FF;
}  // namespace file_access

// Entry types and flags, as Windows numbers them.
namespace ace {
constexpr std::uint8_t kAccessAllowed = 0x00;
constexpr std::uint8_t kAccessDenied = 0x01;
constexpr std::uint8_t kAccessDeniedObject = 0x06;
constexpr std::uint8_t kAccessDeniedCallback = 0x0A;
constexpr std::uint8_t kAccessDeniedCallbackObject = 0x0C;
constexpr std::uint8_t kInheritOnly = 0x08;
}  // namespace ace

// What an account may do with the lock file: open it for reading and
// writing, which is all that taking the lock asks.
constexpr std::uint32_t kLockFileAccess = file_access::kFileGenericRead | file_access::kFileGenericWrite;

// mask with its generic rights replaced by the file rights they stand for.
constexpr std::uint32_t map_generic_file_access(std::uint32_t mask) {
    using namespace file_access;
    std::uint32_t mapped = mask & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
    if (mask & kGenericRead) mapped |= kFileGenericRead;
    if (mask & kGenericWrite) mapped |= kFileGenericWrite;
    if (mask & kGenericExecute) mapped |= kFileGenericExecute;
    if (mask & kGenericAll) mapped |= kFileAllAccess;
    return mapped;
}

// Writes to out (room bytes) the lock file's ACL made from the database's
// ACL dacl (size bytes at most, its own size field saying how many), entry
// by entry in the database's order:
// - an allow entry whose rights (generic ones mapped) include writing the
//   file's data becomes an allow entry of kLockFileAccess for the same SID,
//   with delete too where the database's entry grants it;
// - every deny entry is kept, its generic rights mapped;
// - nothing else: allow entries that do not write the data, conditional and
//   object allow entries, audit entries, and entries that apply only to what
//   a folder's children inherit.
// No entry of the result carries inheritance flags: the lock file's list is
// meant to be protected from the folder's. out may be dacl itself: no entry
// is written ahead of the one being read. Returns the result's size, or 0
// when dacl is not a well-formed ACL or the result does not fit.
std::size_t derive_lock_dacl(const unsigned char* dacl, std::size_t size, unsigned char* out, std::size_t room);

}  // namespace veltrap

#endif
