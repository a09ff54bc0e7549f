#include "learn_check.h"

#include <algorithm>

#include "database_file.h"
#include "explanation.h"
#include "platform/file_handle.h"

namespace dbtool {

LearnCheck::LearnCheck(std::string dbPath, bool spam) : path_(std::move(dbPath)), spam_(spam) {
    if (veltrap::file_exists(path_.c_str())) load_database(path_, [&](const DBRecord& r) { before_.push_back(r); });
}

void LearnCheck::teach(const std::string& headerBlock) {
    for (const LearnedRecipient& r : learned_recipients(headerBlock)) taught_[r.address] += r.times;
}

std::uint64_t LearnCheck::unstored() const {
    RecordList addresses;
    for (const auto& taught : taught_) addresses.push_back(record_of(taught.first, {}));
    FirstRecords after(addresses);
    if (!addresses.empty() && veltrap::file_exists(path_.c_str()))
        load_database(path_, [&](const DBRecord& r) { after.see(r); });
    const AddressIndex earlier(before_);
    const auto counter = [&](std::uint32_t good, std::uint32_t bad) { return std::uint64_t{spam_ ? bad : good}; };
    std::uint64_t missing = 0;
    std::size_t i = 0;
    for (const auto& taught : taught_) {
        const std::size_t was = earlier.find(taught.first.data(), taught.first.size());
        const std::uint64_t before = was == AddressIndex::npos ? 0 : counter(before_[was].counterGood, before_[was].counterBad);
        const FirstRecords::Found& now = after[i++];
        const std::uint64_t expected = std::min<std::uint64_t>(before + taught.second, UINT32_MAX);
        if (!now.known() || counter(now.counterGood, now.counterBad) < expected) ++missing;
    }
    return missing;
}

}  // namespace dbtool
