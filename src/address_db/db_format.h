// The address database file's byte layout, private to the code that reads
// or writes its bytes: storage's record walk and its writer (and the
// benchmark's and the tests' builders of whole files). Everyone else knows
// the sizes and the codec of address_db.h only.
//
//   header, 41 bytes: signature "Spamihilator Veltrapaddresswarden" and NUL (34),
//                     version 1 (1), recordCount (u32 LE, at the unaligned
//                     offset 35), firstRecord (u16 LE, written as 41)
//   records, back to back in the order first learned:
//                     addressLength (u8), address bytes, NUL,
//                     counterGood, counterBad (u32 LE), lastGood, lastBad (time, u32 LE)
#ifndef VELTRAP_DB_FORMAT_H
#define VELTRAP_DB_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "address_db/address_db.h"
#include "text/little_endian.h"

namespace veltrap {

constexpr std::uint8_t kDBVersion = 1;
// Where the header's fields lie.
constexpr std::size_t kSignatureOffset = 0;
constexpr std::size_t kVersionOffset = 34;
constexpr long kRecordCountOffset = 35;  // unaligned
constexpr std::size_t kFirstRecordFieldOffset = 39;
static_assert(kSignatureSize == 34, "the signature is 33 characters and a NUL");

// The validation of db_bootstrap on a header read whole: signature, version and
// firstRecord > 40. Learning writes only into a database that passes it.
bool db_header_valid(const unsigned char (&header)[kDBHeaderSize]);

}  // namespace veltrap

#endif
