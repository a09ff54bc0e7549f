// What the benchmark runs on: realistic addresses from a seeded generator, the
// database files written from them, ignore lists and a typical message.
#ifndef VELTRAP_BENCH_DATA_H
#define VELTRAP_BENCH_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mail_reader.h"

namespace bench {

struct StoredAddress {
    std::string address;
    std::uint32_t good = 0;
    std::uint32_t bad = 0;
};

// count distinct addresses as mail accumulates them: people at providers and
// companies, role accounts, spammers' throwaway names; counted as seen only
// in non-spam, only in spam, or both. The same seed gives the same list, so
// a smaller database is the first records of a larger one.
std::vector<StoredAddress> generate_addresses(std::size_t count, std::uint32_t seed);

// Writes a database holding the first count addresses; false when it cannot.
bool write_database(const std::string& path, const std::vector<StoredAddress>& addresses, std::size_t count);

// An ignore list of lines addresses, CR LF line ends: half of them stored
// addresses (taken from the first `from` records), half unknown, a tenth
// written in capitals. Addresses in `avoid` are left out.
std::string ignore_list_text(const std::vector<StoredAddress>& addresses, std::size_t from, std::size_t lines,
                             const std::vector<std::string>& avoid, std::uint32_t seed);

// A typical message of 20 headers, about 2 KB, in which from (bad), to
// (mixed) and cc (good) stand as stored addresses.
std::vector<mail::HeaderField> typical_message(const std::string& from, const std::string& to,
                                               const std::string& cc);

// The raw header block of a message whose To header holds address.
std::string learning_block(const std::string& address);

}  // namespace bench

#endif
