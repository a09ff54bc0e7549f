/*
 * Tells whether learning reached the database by comparing the verdict's counters before and after
 * it. The constructor has to run before the first message is learned, since it records the
 * starting counters; teach then adds up what each message should count, and unstored rereads the
 * file and compares. Addresses are matched throughout by their 64-bit digest, not by their text.
 */
#include "learn_check.h"

#include <algorithm>

#include "database_file.h"
#include "explanation.h"
#include "platform/file_handle.h"

namespace dbtool {

namespace {

// FNV-1a of an address's bytes.
std::uint64_t digest_of(const char* bytes, std::size_t size) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return h;
}

}  // namespace

LearnCheck::LearnCheck(std::string dbPath, bool spam) : path_(std::move(dbPath)), spam_(spam) {
    if (!veltrap::file_exists(path_.c_str())) return;
    load_database(path_, [&](const DBRecord& r) {
        before_.emplace_back(digest_of(r.address, r.addressLength), spam_ ? r.counterBad : r.counterGood);
    });
    // The first record of an address is the one learning counts.
    std::stable_sort(before_.begin(), before_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The stable sort keeps equal digests in file order, so unique leaves the counter of the first
    // record.
    before_.erase(std::unique(before_.begin(), before_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                  before_.end());
}

void LearnCheck::teach(const std::string& headerBlock) {
    for (const LearnedRecipient& r : learned_recipients(headerBlock))
        taught_[digest_of(r.address.data(), r.address.size())] += r.times;
}

std::uint64_t LearnCheck::unstored() const {
    if (taught_.empty()) return 0;
    std::unordered_map<std::uint64_t, std::uint32_t> after;  // the verdict's counter of each address taught
    if (veltrap::file_exists(path_.c_str()))
        load_database(path_, [&](const DBRecord& r) {
            const std::uint64_t d = digest_of(r.address, r.addressLength);
            // emplace ignores later duplicates, so here too the first record counts.
            if (taught_.count(d) != 0) after.emplace(d, spam_ ? r.counterBad : r.counterGood);
        });
    std::uint64_t missing = 0;
    for (const auto& [digest, times] : taught_) {
        const auto was = std::lower_bound(before_.begin(), before_.end(), std::make_pair(digest, std::uint32_t{0}),
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::uint64_t before = was != before_.end() && was->first == digest ? was->second : 0;
        const auto now = after.find(digest);
        // With 3 before and 2 taught, a counter of 4 is short of 5 and the address is missing; the
        // cap allows for a counter that stops at its largest value.
        if (now == after.end() || now->second < std::min<std::uint64_t>(before + times, UINT32_MAX)) ++missing;
    }
    return missing;
}

}  // namespace dbtool
