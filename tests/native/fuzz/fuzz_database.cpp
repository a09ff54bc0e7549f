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

// Both the model and the library get this one time, so the bytes AddToDB leaves can be compared
// exactly and a failing input fails again when replayed.
constexpr std::uint32_t kNow = 0x5A17C0DEu;

// Runs the library's scan in step with the model's list, record by record and in file order. It is
// called before and after AddToDB, so it must hold for whatever bytes the file has.
void check_scan(const std::string& path, const model::Scan& expected) {
    veltrap::RecordScan scan(path.c_str());
    // Opening has to succeed for every input, even one that bootstrap rejects; a bad header may
    // show in the records read, not here.
    fuzz::require(scan.is_open(), "the scan cannot open the file");
    veltrap::DBRecord record;
    std::size_t index = 0;
    while (scan.next(record)) {
        // Checked before the list is indexed, since a scan that reads too far would otherwise
        // index past the model's records.
        fuzz::require(index < expected.records.size(), "the scan reads a record too many");
        const model::Record& want = expected.records[index++];
        // The length is compared first, which keeps memcmp within both addresses. The terminator
        // is checked because callers may use the address as a C string.
        fuzz::require(record.addressLength == want.address.size() &&
                          std::memcmp(record.address, want.address.data(), want.address.size()) == 0 &&
                          record.address[record.addressLength] == '\0',
                      "the scan reads another address");
        fuzz::require(record.counterGood == want.counterGood && record.counterBad == want.counterBad &&
                          record.lastGood == want.lastGood && record.lastBad == want.lastBad,
                      "the scan reads other counters or times");
    }
    fuzz::require(index == expected.records.size(), "the scan ends early");
    // A finished scan must stay finished when it is asked again.
    fuzz::require(!scan.next(record), "the scan goes on after its end");
}

// The whole-file walk accounts for every byte behind the header, keeps only
// records of address bytes, and finds the database made of what it kept sound.
// Read from the file through the smallest window, it takes the same steps.
void check_walk(const std::string& path, const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    veltrap::DBWalk walk(data, bytes.size());
    veltrap::File file(path.c_str(), "rb");
    fuzz::require(static_cast<bool>(file), "the walk cannot open the file");
    // The smallest window makes records straddle its edge as often as possible, which is where a
    // streamed read could differ from the one in memory.
    unsigned char window[veltrap::DBWalk::kSmallestWindow];
    veltrap::DBWalk streamed(file.get(), window, sizeof window);
    veltrap::WalkStep step, streamedStep;
    veltrap::DBRecord record, streamedRecord;
    std::string kept;
    long covered = 0;
    std::uint32_t records = 0;
    for (;;) {
        const bool more = walk.next(step, record);
        // Both walks advance once per round, before the exit test, so they must also end in the
        // same round.
        fuzz::require(streamed.next(streamedStep, streamedRecord) == more, "the streamed walk ends elsewhere");
        if (!more) break;
        fuzz::require(streamedStep.finding == step.finding && streamedStep.offset == step.offset &&
                          streamedStep.size == step.size && streamedStep.detail == step.detail,
                      "the streamed walk takes another step");
        // The record is compared only for findings that keep one; for other steps its contents
        // carry no meaning here.
        fuzz::require(!veltrap::keeps_record(step.finding) ||
                          (streamedRecord.addressLength == record.addressLength &&
                           std::memcmp(streamedRecord.address, record.address, record.addressLength) == 0 &&
                           streamedRecord.counterGood == record.counterGood && streamedRecord.lastBad == record.lastBad),
                      "the streamed walk reads another record");
        // Steps must join without gap or overlap from offset 41, the end of the header. A first
        // record with a 5-byte address takes 5 + 18 = 23 bytes, so the next step must start at 64.
        // A size above zero also guarantees that the loop ends.
        fuzz::require(step.offset == 41 + covered && step.size > 0, "the walk skips or repeats bytes");
        covered += step.size;
        if (!veltrap::keeps_record(step.finding)) continue;
        fuzz::require(record.addressLength > 0 && step.size == record.addressLength + 18, "a kept record of no size");
        for (std::size_t i = 0; i < record.addressLength; ++i)
            fuzz::require(veltrap::is_address_byte(static_cast<unsigned char>(record.address[i])),
                          "a kept address holds a byte no learning writes");
        // encode_record fills the buffer and returns the length used before append copies from it,
        // so kept grows by exactly one encoded record.
        unsigned char encoded[veltrap::kMaxRecordSize];
        kept.append(reinterpret_cast<const char*>(encoded),
                    veltrap::encode_record(encoded, record.address, record.addressLength, record.counterGood,
                                           record.counterBad, record.lastGood, record.lastBad));
        ++records;
    }
    const veltrap::DBCheck& check = walk.check();
    fuzz::require(check.records == records, "the walk counts other records");
    fuzz::require(streamed.check().fileSize == check.fileSize && streamed.check().findings == check.findings &&
                      streamed.check().header == check.header,
                  "the streamed walk finds otherwise");
    // An unreadable file has no promise to account for its bytes and nothing to rebuild; the
    // agreement of the two walks was still checked above.
    if (!check.readable()) return;
    fuzz::require(41 + covered == static_cast<long>(bytes.size()), "the walk leaves bytes unaccounted");
    unsigned char header[veltrap::kDBHeaderSize];
    // The header can be built only now, because it holds the number of records kept.
    veltrap::encode_db_header(header, records);
    const std::string repaired = std::string(reinterpret_cast<const char*>(header), sizeof header) + kept;
    veltrap::DBWalk again(reinterpret_cast<const unsigned char*>(repaired.data()), repaired.size());
    while (again.next(step, record)) fuzz::require(step.finding == veltrap::Finding::record, "the repair is damaged");
    // Read after the second walk has ended, so that its findings and count cover the whole rebuilt
    // database.
    fuzz::require(!again.check().damaged() && again.check().records == records, "the repair is not sound");
}

}  // namespace

// The operations that must leave the file alone run first, on the same bytes; AddToDB, which may
// change it, comes last.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    // The cast makes bytes from 0x80 up negative, so 0xFF gives verdict -1 and verdicts other than
    // 0 and 1 are tried too.
    const short verdict = static_cast<signed char>(input.byte());
    const std::string address = input.bytes(input.byte());
    const std::string before = input.rest();

    const std::string path = fuzz::scratch_folder() + veltrap::names::kDatabaseFile;
    test::write_file(path, before);

    fuzz::require(veltrap::db_bootstrap(path.c_str()) == model::bootstrap_accepts(before),
                  "bootstrap judges the file otherwise");
    // This holds whether bootstrap accepted the file or not: a rejected file must keep its bytes
    // as well.
    fuzz::require(test::read_file(path).value_or("") == before, "bootstrap changed an existing file");

    check_scan(path, model::scan(before));
    fuzz::require(test::read_file(path).value_or("") == before, "the scan changed the file");
    check_walk(path, before);

    int expectedResult = 0;
    // The model works on the bytes in memory and sets expectedResult, so its answer does not
    // depend on what the library does to the file.
    const std::string expected = model::add(before, address, verdict, kNow, expectedResult);
    const int result = veltrap::add_to_db(path.c_str(), address.data(), address.size(), verdict, kNow);
    fuzz::require(result == expectedResult, "AddToDB answers otherwise");
    const std::string after = test::read_file(path).value_or("");
    fuzz::require(after == expected, "AddToDB leaves other bytes");
    // The rule runs one way: a valid database must stay valid, while nothing is asked here of a
    // file that was invalid before.
    if (model::bootstrap_accepts(before))
        fuzz::require(veltrap::db_bootstrap(path.c_str()), "AddToDB made a valid database invalid");
    check_scan(path, model::scan(after));
    return 0;
}
