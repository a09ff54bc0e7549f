// What a run of learning should have counted, checked against the database
// once it is done: for the stand-in host, which learns through the plug-in
// and cannot see a write of it fail.
#ifndef VELTRAP_DBTOOL_LEARN_CHECK_H
#define VELTRAP_DBTOOL_LEARN_CHECK_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dbtool {

class LearnCheck {
public:
    // Reads the verdict's counter (spam: the bad one) of every address of
    // the database at dbPath as it is before the learning (none when there
    // is no database yet): 16 bytes for each, the address kept as a 64-bit
    // digest. Throws ToolError when the database cannot be read.
    LearnCheck(std::string dbPath, bool spam);

    // A message about to be learned: what its recipients teach, as
    // explain --learn lists it.
    void teach(const std::string& headerBlock);

    // How many of the addresses taught the database does not hold counted
    // as often as they were taught (their verdict's counter below what it
    // was before and the times taught, as far as a counter goes); reads the
    // database again.
    std::uint64_t unstored() const;

private:
    std::string path_;
    bool spam_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> before_;  // by digest, the first record of each
    std::unordered_map<std::uint64_t, std::uint64_t> taught_;       // times taught, by digest
};

}  // namespace dbtool

#endif
