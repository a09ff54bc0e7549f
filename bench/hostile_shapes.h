// Messages shaped to make a check costly, each with the stored addresses it
// names or nearly names: the benchmark's hostile rows, and the differential
// tests' cases, at any size.
#ifndef VELTRAP_BENCH_HOSTILE_SHAPES_H
#define VELTRAP_BENCH_HOSTILE_SHAPES_H

#include <cstddef>
#include <string>
#include <vector>

#include "bench_data.h"
#include "mail_reader.h"

namespace bench {

struct HostileShape {
    std::string name;
    std::vector<StoredAddress> stored;       // the addresses a database holding the shape adds
    std::vector<mail::HeaderField> message;  // From, and the To header of the shape
};

// count addresses sharing their first 6 bytes (person00000@many000.example, ...).
HostileShape shared_prefix_shape(std::size_t count);
// One address, count times.
HostileShape repeated_shape(std::size_t count);
// chains of addresses each a suffix of the next (b@x000.example,
// ab@x000.example, aab@x000.example, ... up to 99 bytes), one chain a domain,
// every other one written longest first.
HostileShape suffix_chain_shape(std::size_t chains);
// A value of "a@a@a@..." of about bytes bytes; stored: a@a, a@a@a, ... up to 99 bytes.
HostileShape at_signs_shape(std::size_t bytes);
// About bytes bytes of near misses of the stored addresses: each inside a
// longer run, cut short by a byte, or followed by a "."; then every seventh
// stored address whole.
HostileShape near_miss_shape(std::size_t bytes);

// An ignore list of lines lines, CR LF line ends: lines naming every other
// stored address of shape (at most lines / 2 of them, some in capitals, some
// a prefix of it only), spread over the list, the rest naming no stored
// address.
std::string hostile_ignore_list(const HostileShape& shape, std::size_t lines);

}  // namespace bench

#endif
