// Writes the fuzz targets' large seeds, too large to keep in the tree, into
// the folder given: <target>/<name>. Each reaches what small inputs do not:
// the record walk's block refilled, the check's records judged in more than
// one round, the ignore list read in parts past its index, a header block
// past its 64 KB, a learning of more addresses than fit in a small batch.
//
//   large_seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <string>

#include "db_model.h"
#include "files.h"

namespace {

void put_length(std::string& out, std::size_t n, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

std::string database(std::size_t records, const char* local, const char* domain) {
    std::string body;
    for (std::size_t i = 0; i < records; ++i)
        body += test::db_record(local + std::to_string(i) + domain, i % 3 != 1, i % 3 != 0, 1, 2);
    return test::db_header(static_cast<std::uint32_t>(records)) + body;
}

// 20,000 records of a second "@" (the automaton's, more than one round of
// its nodes), all passing the first test, in 760 KB; an ignore list of
// 34,000 lines, more than its index holds; a message naming a few of them.
std::string header_check_seed() {
    const std::string db = database(20000, "roundabc", "@x@y.ex");
    std::string ignore;
    for (int i = 0; i < 34000; ++i) ignore += "i" + std::to_string(i) + "\r\n";
    ignore += "roundabc7\r\n";
    std::string input;
    input += '\x08';            // four-byte lengths
    input += std::string(4, '\x01');
    put_length(input, db.size(), 4);
    input += db;
    put_length(input, ignore.size(), 4);
    input += ignore;
    const char* headers[][2] = {{"To", "roundabc7@x@y.ex, xroundabc12@x@y.ex roundabc12@x@y.ex"},
                                {"Cc", "roundabc19999@x@y.ex, roundabc4000@x@y.ex."},
                                {"From", "a@b.ex"}};
    for (const auto& h : headers) input += std::string(h[0]) + '\0' + h[1] + '\0';
    return input;
}

// A header block past 64 KB, which the check's log cuts, and a few records.
std::string long_block_seed() {
    const std::string db = database(3, "long", "@block.ex");
    std::string input = std::string(1, '\x00') + std::string(4, '\x02');
    put_length(input, db.size(), 2);
    input += db;
    put_length(input, 0, 2);
    input += std::string("To") + '\0' + "long1@block.ex" + '\0';
    input += std::string("Received") + '\0' + std::string(70000, 'r') + " for <long2@block.ex>" + '\0';
    return input;
}

// A database of 6,000 records (about 150 KB) and a new address to learn.
std::string database_seed() {
    const std::string address = "newcomer@fresh.ex";
    std::string input;
    input += '\x01';
    input += static_cast<char>(address.size());
    input += address + database(6000, "member", "@club.ex");
    return input;
}

// A header block whose To header holds 400 addresses.
std::string scanner_seed() {
    std::string to;
    for (int i = 0; i < 400; ++i) to += (i > 0 ? ", " : "") + ("p" + std::to_string(i) + "@many.ex");
    return std::string("\x01\x00", 2) + "From: a@b.ex\r\nTo: " + to + "\r\nCc: p1@many.ex\r\n\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    const char* const targets[] = {"header_check", "database", "scanner"};
    for (const char* target : targets) test::make_folder(folder + "/" + target);
    const std::pair<const char*, std::string> seeds[] = {{"header_check/large", header_check_seed()},
                                                         {"header_check/long-block", long_block_seed()},
                                                         {"database/large", database_seed()},
                                                         {"scanner/large", scanner_seed()}};
    for (const auto& [name, bytes] : seeds) test::write_file(folder + "/" + name, bytes);
    return 0;
}
