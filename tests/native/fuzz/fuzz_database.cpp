// Fuzzes the database operations on arbitrary file bytes: bootstrap's
// validation, the record scan and AddToDB, each compared with the model, and
// the whole-file walk that verify and repair rest on.
// Input: one byte verdict (signed), one byte address length, the address,
// then the bytes of the database file.
#include <cstring>

#include "names/names.h"
#include "address_db/address_db.h"
#include "db_model.h"
#include "address_db/db_verify.h"
#include "address_db/record_scan.h"
#include "db_model.h"
#include "files.h"
#include "fuzz_support.h"

namespace {

// Both the model and add_to_db get this one time, so the bytes they write can be compared exactly
// and an input gives the same result on every run.
constexpr std::uint32_t kNow = 0x5A17C0DEu;

// Steps through the scan and the model's records in lockstep; index counts the matches, so a
// record too many fails inside the loop and one too few after it.
void check_scan(const std::string& path, const model::Scan& expected) {
    veltrap::RecordScan scan(path.c_str());
    fuzz::require(scan.is_open(), "the scan cannot open the file");
    veltrap::DBRecord record;
    std::size_t index = 0;
    while (scan.next(record)) {
        fuzz::require(index < expected.records.size(), "the scan reads a record too many");
        const model::Record& want = expected.records[index++];
        // Lengths are compared first, so memcmp covers the whole address even if it holds NUL
        // bytes; the terminator must stand right behind it.
        fuzz::require(record.addressLength == want.address.size() &&
                          std::memcmp(record.address, want.address.data(), want.address.size()) == 0 &&
                          record.address[record.addressLength] == '\0',
                      "the scan reads another address");
        fuzz::require(record.counterGood == want.counterGood && record.counterBad == want.counterBad &&
                          record.lastGood == want.lastGood && record.lastBad == want.lastBad,
                      "the scan reads other counters or times");
    }
    fuzz::require(index == expected.records.size(), "the scan ends early");
    // Once next has returned false, a further call must do so too.
    fuzz::require(!scan.next(record), "the scan goes on after its end");
}

// The walk's steps account for every byte behind the header and keep only
// records of address bytes, and the database made of what it kept is sound.
veltrap::DBCheck walk_steps(const std::string& path, std::string* kept) {
    veltrap::File file(path.c_str(), "rb");
    fuzz::require(static_cast<bool>(file), "the walk cannot open the file");
    veltrap::DBCheck check;
    unsigned char header[veltrap::kDBHeaderSize];
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    // The header is judged by the count actually read, so this comes before the return for a short
    // file.
    veltrap::judge_header(header, got, check);
    if (got < sizeof header) return check;
    // The walk takes over the open file where fread left it, just behind the header, which is why
    // covered starts at 41.
    veltrap::RecordScan walk(file.get());
    veltrap::WalkStep step;
    veltrap::DBRecord record;
    std::int64_t covered = 41;
    while (walk.next_step(step, record)) {
        // Each step must start where the last one ended and be larger than zero: a 23-byte step at
        // 41 means the next offset is 64.
        fuzz::require(step.offset == covered && step.size > 0, "the walk skips or repeats bytes");
        covered += step.size;
        veltrap::count_step(step, record, check);
        if (!veltrap::keeps_record(step.finding)) continue;
        // A record is its address plus 18 fixed bytes, so a 5-byte address makes a step of 23.
        fuzz::require(record.addressLength > 0 && step.size == record.addressLength + 18, "a kept record of no size");
        for (std::size_t i = 0; i < record.addressLength; ++i)
            fuzz::require(veltrap::is_address_byte(static_cast<unsigned char>(record.address[i])),
                          "a kept address holds a byte no learning writes");
        unsigned char encoded[veltrap::kMaxRecordSize];
        // Unlearnable records stay in check's counts but are not copied, so the caller has to
        // subtract them. The second walk passes null and only counts.
        if (kept != nullptr && veltrap::learnable_address(record))
            kept->append(reinterpret_cast<const char*>(encoded),
                         veltrap::encode_record(encoded, record.address, record.addressLength, record.counterGood,
                                                record.counterBad, record.lastGood, record.lastBad));
    }
    check.fileSize = covered;
    return check;
}

// Walks the input, writes a database of the kept records over it, walks that, then restores the
// input.
void check_walk(const std::string& path, const std::string& bytes) {
    std::string kept;
    const veltrap::DBCheck check = walk_steps(path, &kept);
    // Without a whole header there are no steps to account for and nothing to rebuild.
    if (bytes.size() < 41) return;
    fuzz::require(check.fileSize == static_cast<std::int64_t>(bytes.size()), "the walk leaves bytes unaccounted");
    unsigned char header[veltrap::kDBHeaderSize];
    // The header's count must match the records in kept: 5 records with 2 unlearnable give 3.
    veltrap::encode_db_header(header, check.records - check.unlearnable);
    test::write_file(path, std::string(reinterpret_cast<const char*>(header), sizeof header) + kept);
    const veltrap::DBCheck again = walk_steps(path, nullptr);
    fuzz::require(!again.damaged() && again.records == check.records - check.unlearnable, "the repair is not sound");
    // The caller goes on to run add_to_db on this path and expects the original bytes there.
    test::write_file(path, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    // The cast through signed char makes byte 0xFF a verdict of -1, so negative verdicts are
    // reached too.
    const short verdict = static_cast<signed char>(input.byte());
    const std::string address = input.bytes(input.byte());
    const std::string before = input.rest();

    const std::string path = fuzz::scratch_folder() + veltrap::names::kDatabaseFile;
    test::write_file(path, before);

    fuzz::require(veltrap::db_bootstrap(path.c_str()) == model::bootstrap_accepts(before),
                  "bootstrap judges the file otherwise");
    fuzz::require(test::read_file(path).value_or("") == before, "bootstrap changed an existing file");

    check_scan(path, model::scan(before));
    fuzz::require(test::read_file(path).value_or("") == before, "the scan changed the file");
    check_walk(path, before);

    int expectedResult = 0;
    // The model works on the bytes in memory and sets expectedResult through its reference
    // parameter, so it must run before the results are compared.
    const std::string expected = model::add(before, address, verdict, kNow, expectedResult);
    const int result = veltrap::add_to_db(path.c_str(), address.data(), address.size(), verdict, kNow);
    fuzz::require(result == expectedResult, "AddToDB answers otherwise");
    const std::string after = test::read_file(path).value_or("");
    fuzz::require(after == expected, "AddToDB leaves other bytes");
    // Validity is only required to survive; a file that bootstrap rejected beforehand is held to
    // the model's bytes alone.
    if (model::bootstrap_accepts(before))
        fuzz::require(veltrap::db_bootstrap(path.c_str()), "AddToDB made a valid database invalid");
    check_scan(path, model::scan(after));
    return 0;
}
