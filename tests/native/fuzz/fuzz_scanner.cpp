// Fuzzes the recipient address scanner on arbitrary header blocks and
// verdicts, learning into a fresh database each time. Input: two bytes
// verdict (signed, little-endian), then the header block (it ends at the
// first NUL, as the host's string does).
//
// Every learned address must be an address as the scanner knows it (at most
// 99 characters, cut there when longer), must stand in the block, and must
// be counted in the database once per line of the learned-address log.
#include <cstring>
#include <map>

#include "address_db/address_db.h"
#include "db_model.h"
#include "files.h"
#include "fuzz_support.h"
#include "learning/learning.h"
#include "host_binding/module_state.h"
#include "native_platform.h"
#include "text/text.h"

namespace {

bool is_address_char(char c) { return veltrap::is_atext(c) || c == '.' || c == '@'; }

// Dot-atom "@" dot-atom.
bool is_address(const std::string& a) {
    const std::size_t at = a.find('@');
    if (at == std::string::npos) return false;
    auto dot_atom = [](const std::string& s) {
        if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string::npos) return false;
        for (char c : s)
            if (c != '.' && !veltrap::is_atext(c)) return false;
        return true;
    };
    return dot_atom(a.substr(0, at)) && dot_atom(a.substr(at + 1));
}

const char* prefix_for(short verdict) {
    return verdict == 0 ? "Non-Spam: " : verdict == 1 ? "Spam:     " : "ERROR:    ";
}

// The empty database that init would create.
const std::string& empty_db() {
    static const std::string bytes = std::string("Spamihilator Veltrapaddresswarden\0\x01\0\0\0\0\x29\0", 41);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    veltrap::native::set_host_executable_path((fuzz::scratch_folder() + "host\\h.exe").c_str());
    fuzz::require(veltrap::compose_data_path(veltrap::strDBFile, veltrap::names::kDatabaseFile), "no database path");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t low = input.byte();
    const short verdict = static_cast<short>(low | input.byte() << 8);
    const std::string block = input.until('\0');

    char logPath[veltrap::kMaxPath];
    fuzz::require(veltrap::compose_data_path(logPath, veltrap::names::kAddressLogFile), "no log path");
    test::write_file(logPath, "");
    test::write_file(veltrap::strDBFile, empty_db());

    veltrap::find_address(block.c_str(), verdict, veltrap::LearningFiles{veltrap::strDBFile, logPath});

    // Each log line: the verdict's prefix and one learned address.
    std::map<std::string, std::uint32_t> logged;
    const std::string log = test::read_file(logPath).value_or("");
    for (std::size_t pos = 0; pos < log.size();) {
        const std::size_t end = log.find('\n', pos);
        fuzz::require(end != std::string::npos, "a log line without its line end");
        const std::string line = log.substr(pos, end - pos);
        pos = end + 1;
        fuzz::require(line.compare(0, 10, prefix_for(verdict)) == 0, "a log line with the wrong prefix");
        const std::string address = line.substr(10);
        fuzz::require(!address.empty() && address.size() <= 99, "a logged address of the wrong length");
        for (char c : address) fuzz::require(is_address_char(c), "a logged address with a foreign character");
        if (address.size() < 99) fuzz::require(is_address(address), "a logged address of the wrong shape");
        fuzz::require(block.find(address) != std::string::npos, "a logged address that the block does not hold");
        ++logged[address];
    }

    const model::Scan db = model::scan(test::read_file(veltrap::strDBFile).value_or(""));
    fuzz::require(db.header && !db.cut && db.recordCount == db.records.size(), "learning broke the database");
    fuzz::require(db.records.size() == logged.size(), "the database and the log hold other addresses");
    for (const model::Record& r : db.records) {
        const auto found = logged.find(r.address);
        fuzz::require(found != logged.end(), "a stored address that was not logged");
        const std::uint32_t good = verdict == 0 ? found->second : 0;
        const std::uint32_t bad = verdict == 1 ? found->second : 0;
        fuzz::require(r.counterGood == good && r.counterBad == bad, "an address counted otherwise than logged");
        logged.erase(found);  // each address is stored once
    }
    return 0;
}
