// What a run of learning should have counted, checked against the database
// once it is done: for the stand-in host, which learns through the plug-in
// and cannot see a write of it fail.
#ifndef VELTRAP_DBTOOL_LEARN_CHECK_H
#define VELTRAP_DBTOOL_LEARN_CHECK_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "record_list.h"

namespace dbtool {

class LearnCheck {
public:
    // Reads the records of the database at dbPath as they are before the
    // learning (none when there is no database yet); spam: the verdict's
    // counter is the bad one.
    LearnCheck(std::string dbPath, bool spam);

    // A message about to be learned: what its recipients teach, as
    // explain --learn lists it.
    void teach(const std::string& headerBlock);

    // How many of the addresses taught the database does not hold counted
    // as often as they were taught (their verdict's counter, saturated, below
    // what it was before and the times taught); reads the database again.
    std::uint64_t unstored() const;

private:
    std::string path_;
    bool spam_;
    RecordList before_;
    std::unordered_map<std::string, std::uint64_t> taught_;
};

}  // namespace dbtool

#endif
