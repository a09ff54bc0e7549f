// Fuzzes the database operations on arbitrary file bytes: bootstrap's
// validation, the record scan and AddToDB, each compared with the model.
// Input: one byte verdict (signed), one byte address length, the address,
// then the bytes of the database file.
#include <cstring>

#include "address_db.h"
#include "db_model.h"
#include "files.h"
#include "fuzz_support.h"

namespace {

constexpr std::uint32_t kNow = 0x5A17C0DEu;

void check_scan(const std::string& path, const model::Scan& expected) {
    veltrap::RecordScan scan(path.c_str());
    fuzz::require(scan.is_open(), "the scan cannot open the file");
    veltrap::DBRecord record;
    std::size_t index = 0;
    while (scan.next(record)) {
        fuzz::require(index < expected.records.size(), "the scan reads a record too many");
        const model::Record& want = expected.records[index++];
        fuzz::require(record.addressLength == want.address.size() &&
                          std::memcmp(record.address, want.address.data(), want.address.size()) == 0 &&
                          record.address[record.addressLength] == '\0',
                      "the scan reads another address");
        fuzz::require(record.counterGood == want.counterGood && record.counterBad == want.counterBad &&
                          record.lastGood == want.lastGood && record.lastBad == want.lastBad,
                      "the scan reads other counters or times");
    }
    fuzz::require(index == expected.records.size(), "the scan ends early");
    fuzz::require(!scan.next(record), "the scan goes on after its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const short verdict = static_cast<signed char>(input.byte());
    const std::string address = input.bytes(input.byte());
    const std::string before = input.rest();

    const std::string path = fuzz::scratch_folder() + "veltrap.dat";
    test::write_file(path, before);

    fuzz::require(veltrap::db_bootstrap(path.c_str()) == model::bootstrap_accepts(before),
                  "bootstrap judges the file otherwise");
    fuzz::require(test::read_file(path).value_or("") == before, "bootstrap changed an existing file");

    check_scan(path, model::scan(before));
    fuzz::require(test::read_file(path).value_or("") == before, "the scan changed the file");

    int expectedResult = 0;
    const std::string expected = model::add(before, address, verdict, kNow, expectedResult);
    const int result = veltrap::add_to_db(path.c_str(), address.data(), address.size(), verdict, kNow);
    fuzz::require(result == expectedResult, "AddToDB answers otherwise");
    const std::string after = test::read_file(path).value_or("");
    fuzz::require(after == expected, "AddToDB leaves other bytes");
    if (model::bootstrap_accepts(before))
        fuzz::require(veltrap::db_bootstrap(path.c_str()), "AddToDB made a valid database invalid");
    check_scan(path, model::scan(after));
    return 0;
}
