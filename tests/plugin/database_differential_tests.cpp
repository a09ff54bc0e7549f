// The block-reading record scan and AddToDB against their field-by-field
// forms, on generated database files of every shape: records of any bytes and
// length, record counts above and below what the file holds, first-record
// offsets anywhere, files cut at any byte, files far larger than one block.
// Both forms run in this process on copies of the same file; results and the
// bytes left behind must agree exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "address_db/record_scan.h"
#include "fieldwise_db.h"
#include "files.h"

namespace {

struct Generated {
    std::string bytes;
    std::vector<std::string> addresses;  // every address written, whole or not
    // As learning writes a database: firstRecord 41, recordCount not below
    // the records, every address of bytes from "!" to "~" before its NUL,
    // perhaps an interrupted append at the end. Else damaged: any address
    // bytes, stored NULs that are not 0, gaps, counts and first records
    // anywhere, which the walk must take up again after.
    bool sound = true;
};

std::uint32_t pick_u32(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return rng() % 5;
        default: return static_cast<std::uint32_t>(rng());
    }
}

std::string pick_address(std::mt19937& rng, const std::vector<std::string>& earlier, bool learnable = false) {
    if (learnable) {
        std::string a(1 + rng() % 30, 'a');
        for (char& ch : a) ch = static_cast<char>('a' + rng() % 4);
        a[rng() % a.size()] = '@';
        return a;
    }
    if (!earlier.empty() && rng() % 3 == 0) {
        // A neighbour of an earlier address: the same, a prefix, an extension, one byte changed.
        std::string a = earlier[rng() % earlier.size()];
        switch (rng() % 4) {
            case 0: break;
            case 1: a = a.substr(0, a.empty() ? 0 : rng() % a.size()); break;
            case 2: a += static_cast<char>(rng() % 256); break;
            default: if (!a.empty()) a[rng() % a.size()] ^= 0x20; break;
        }
        return a.substr(0, 255);
    }
    const std::size_t length = rng() % 8 == 0 ? rng() % 256 : rng() % 40;
    std::string a;
    for (std::size_t i = 0; i < length; ++i)
        a += rng() % 4 == 0 ? static_cast<char>(rng() % 256) : static_cast<char>('a' + rng() % 4);
    return a;
}

// A database of `records` records, with a header and an ending chosen at random.
Generated generate(std::mt19937& rng, std::size_t records) {
    Generated g;
    g.sound = rng() % 3 != 0;
    std::string body;
    for (std::size_t i = 0; i < records; ++i) {
        std::string a = pick_address(rng, g.addresses, g.sound);
        g.addresses.push_back(a);
        std::string r = test::db_record(a, pick_u32(rng), pick_u32(rng), pick_u32(rng), pick_u32(rng));
        if (!g.sound && rng() % 10 == 0) r[1 + a.size()] = static_cast<char>(1 + rng() % 255);  // a stored NUL that is not 0
        body += r;
    }
    std::uint32_t count = static_cast<std::uint32_t>(records);
    switch (rng() % 6) {
        case 0: count += 1 + rng() % 3; break;
        case 1: if (!g.sound) count = count > 0 ? static_cast<std::uint32_t>(rng() % count) : 0; break;
        case 2: count = 0xFFFFFFFFu; break;
        default: break;
    }
    std::uint16_t first = 41;
    std::string gap;
    switch (g.sound ? 7 : rng() % 8) {
        case 0: first = static_cast<std::uint16_t>(41 + rng() % 20); gap.assign(first - 41u, 'x'); break;
        case 1: first = static_cast<std::uint16_t>(rng() % 41); break;
        default: break;
    }
    g.bytes = test::db_header(count, first) + gap + body;
    if (rng() % 3 == 0 && g.bytes.size() > 41) g.bytes.resize(41 + rng() % (g.bytes.size() - 41 + 1));
    if (rng() % 40 == 0) g.bytes.resize(rng() % 41);  // cut inside the header
    return g;
}

bool same_record(const veltrap::DBRecord& a, const model::Record& b) {
    return a.addressLength == b.address.size() && std::memcmp(a.address, b.address.data(), a.addressLength) == 0 &&
           a.address[a.addressLength] == '\0' && a.counterGood == b.counterGood && a.counterBad == b.counterBad &&
           a.lastGood == b.lastGood && a.lastBad == b.lastBad;
}

class DatabaseDifferential : public ::testing::Test {
protected:
    void SetUp() override { test::reset_data_folder(); }
    const std::string blocks_ = test::data_file("blocks.dat");
    const std::string fields_ = test::data_file("fields.dat");
};

TEST_F(DatabaseDifferential, TheScanYieldsTheSameRecords) {
    std::mt19937 rng(20240601);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t records = round % 100 == 0 ? 2000 + rng() % 6000 : rng() % 12;
        const Generated g = generate(rng, records);
        test::write_file(blocks_, g.bytes);
        veltrap::RecordScan scan(blocks_.c_str());
        ASSERT_TRUE(scan.is_open());
        veltrap::DBRecord record{};
        const std::vector<model::Record> expected = oracle::scan_fieldwise(blocks_.c_str());
        std::size_t i = 0;
        for (; scan.next(record); ++i) {
            ASSERT_LE(scan.records_end(), static_cast<std::int64_t>(g.bytes.size())) << "round " << round;
            ASSERT_LT(i, expected.size()) << "round " << round;
            ASSERT_TRUE(same_record(record, expected[i])) << "round " << round << " record " << i;
        }
        ASSERT_EQ(i, expected.size()) << "round " << round;
        ASSERT_FALSE(scan.next(record)) << "a finished scan stays finished";
    }
}

TEST_F(DatabaseDifferential, AddToDBLeavesTheSameBytesAndResult) {
    std::mt19937 rng(19700101);
    const short verdicts[] = {0, 1, 2, -1};
    for (int round = 0; round < 3000; ++round) {
        const std::size_t records = round % 100 == 0 ? 2000 + rng() % 6000 : rng() % 12;
        Generated g = generate(rng, records);
        // A stored address (often the last one), a neighbour of one, or a new one.
        std::string address;
        if (!g.addresses.empty() && rng() % 2 == 0)
            address = rng() % 2 == 0 ? g.addresses.back() : g.addresses[rng() % g.addresses.size()];
        else
            address = pick_address(rng, g.addresses);
        unsigned long length = static_cast<unsigned long>(address.size());
        if (rng() % 50 == 0) {
            address.resize(300, 'z');
            length = 256 + rng() % 40;  // more than a record holds
        }
        const short verdict = verdicts[rng() % 4];
        const std::uint32_t now = static_cast<std::uint32_t>(rng());

        test::write_file(blocks_, g.bytes);
        test::write_file(fields_, g.bytes);
        const int got = veltrap::add_to_db(blocks_.c_str(), address.data(), length, verdict, now);
        const int want = oracle::add_to_db_fieldwise(fields_.c_str(), address.data(), length, verdict, now);
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_EQ(test::read_file(blocks_), test::read_file(fields_)) << "round " << round;
    }
}

}  // namespace
