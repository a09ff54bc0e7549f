#include "csv/csv_record.h"

#include <charconv>
#include <cstring>
#include <ctime>

namespace veltrap {

namespace {

// Copies no NUL: the next field follows directly, and format_csv_record ends the line itself.
std::size_t put_text(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

// Spreadsheets evaluate a cell that begins like this.
bool looks_like_formula(char first) { return first == '=' || first == '+' || first == '-' || first == '@'; }

// An address the export writes after an apostrophe: one a spreadsheet would
// evaluate, and one that itself begins with an apostrophe (which a
// spreadsheet would hide, and which reading back would take for the mark).
bool needs_text_mark(char first) { return looks_like_formula(first) || first == '\''; }

// An address the export writes in double quotes: one learning could not have
// written whose ";" would split off a cell a spreadsheet evaluates, and one
// that begins with a quote (which reading back would take for quoting).
// Every other address is written as it is, ";" and all.
bool needs_quotes(const char* address, std::size_t length) {
    if (learnable_address(address, length)) return false;
    if (length > 0 && address[0] == '"') return true;
    for (std::size_t i = 0; i + 1 < length; ++i)
        if (address[i] == ';' && looks_like_formula(address[i + 1])) return true;
    return false;
}

// Ten bytes hold the largest value, 4294967295, so to_chars cannot run out of room.
std::size_t put_number(char* out, std::uint32_t value) {
    return static_cast<std::size_t>(std::to_chars(out, out + 10, value).ptr - out);
}

// from_chars skips no blanks and takes no sign for an unsigned type. The test of end refuses a
// tail, as in 12x; 4294967296 fails as out of range, while 007 passes as 7.
bool parse_number(const char* first, const char* last, std::uint32_t& out) {
    if (first == last) return false;
    const auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
}

}  // namespace

std::size_t format_csv_record(const DBRecord& record, char (&out)[kCsvLineSize], LocalTimeFn toLocal) {
    char* p = out;
    const void* nul = std::memchr(record.address, '\0', record.addressLength);
    const std::size_t addressLength =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - record.address) : record.addressLength;
    const bool quoted = needs_quotes(record.address, addressLength);
    if (quoted) *p++ = '"';
    if (needs_text_mark(record.address[0])) *p++ = '\'';
    for (std::size_t i = 0; i < addressLength; ++i) {
        if (quoted && record.address[i] == '"') *p++ = '"';
        *p++ = record.address[i];
    }
    if (quoted) *p++ = '"';
    *p++ = ';';
    p += put_number(p, record.counterGood);
    *p++ = ';';
    p += put_number(p, record.counterBad);
    *p++ = ';';
    char time[kLocalTimeSize];
    if (format_local_time(record.lastGood, time, toLocal)) p += put_text(p, time);
    *p++ = ';';
    if (format_local_time(record.lastBad, time, toLocal)) p += put_text(p, time);
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

bool parse_csv_record(const char* line, std::size_t length, DBRecord& record, CsvError& error, LocalTimeFn toLocal) {
    const auto fail = [&](const char* field, const char* first, const char* last, const char* why) {
        error.field = field;
        error.offset = static_cast<std::size_t>(first - line);
        error.length = static_cast<std::size_t>(last - first);
        error.why = why;
        return false;
    };
    // The last four semicolons end the address and the three fields after it.
    const char* separators[4];
    const char* p = line + length;
    for (int found = 3; found >= 0; --found) {
        while (p > line && p[-1] != ';') --p;
        if (p == line)
            return fail("line", line, line + length,
                        "fewer than five fields: an export line is address;counter good;counter bad;last good;last bad");
        separators[found] = --p;
    }
    const char* end = line + length;
    // The address as it was written: its quotes taken off, quotes inside undoubled.
    char unquoted[kCsvLineSize];
    std::size_t unquotedLength = 0;
    const char* field = line;
    const char* fieldEnd = separators[0];
    const bool quoted = fieldEnd - field >= 2 && field[0] == '"' && fieldEnd[-1] == '"';
    for (const char* c = field + (quoted ? 1 : 0); c < fieldEnd - (quoted ? 1 : 0); ++c) {
        if (quoted && *c == '"' && c + 1 < fieldEnd - 1 && c[1] == '"') ++c;
        unquoted[unquotedLength++] = *c;
    }
    const char* address = unquoted;
    const char* addressEnd = unquoted + unquotedLength;
    if (addressEnd - address >= 2 && address[0] == '\'' && needs_text_mark(address[1])) ++address;
    const std::size_t addressLength = static_cast<std::size_t>(addressEnd - address);
    if (addressLength == 0) return fail("address", line, separators[0], "empty");
    if (addressLength > kMaxAddressLength)
        return fail("address", line, separators[0], "longer than the 255 bytes a record holds");
    for (const char* c = address; c < addressEnd; ++c)
        if (!is_address_byte(static_cast<unsigned char>(*c)))
            return fail("address", line, separators[0],
                        "holds a blank, a control byte or a byte above 127, which no learning writes");
    const char* const kNotANumber = "not a whole number from 0 to 4294967295";
    if (!parse_number(separators[0] + 1, separators[1], record.counterGood))
        return fail("counter good", separators[0] + 1, separators[1], kNotANumber);
    if (!parse_number(separators[1] + 1, separators[2], record.counterBad))
        return fail("counter bad", separators[1] + 1, separators[2], kNotANumber);
    const char* why = parse_local_time(separators[2] + 1, static_cast<std::size_t>(separators[3] - separators[2] - 1),
                                       record.lastGood, toLocal);
    if (why != nullptr) return fail("last good", separators[2] + 1, separators[3], why);
    why = parse_local_time(separators[3] + 1, static_cast<std::size_t>(end - separators[3] - 1), record.lastBad, toLocal);
    if (why != nullptr) return fail("last bad", separators[3] + 1, end, why);
    std::memcpy(record.address, address, addressLength);
    record.address[addressLength] = '\0';
    record.addressLength = static_cast<std::uint8_t>(addressLength);
    return true;
}

}  // namespace veltrap
