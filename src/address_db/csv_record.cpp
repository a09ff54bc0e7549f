/*
 * Turns a database record into one semicolon-separated line of text and such a line back into a
 * record. Both directions share the time pattern, the rule for the leading apostrophe and the date
 * arithmetic, so a change to one side has to be matched on the other. Times are written as local
 * time through the conversion function the caller passes. Reading has no direct inverse of that
 * function, so it guesses the zone's offset, formats each candidate again and accepts the one that
 * gives the same text.
 */
#include "address_db/csv_record.h"

#include "address_db/db_verify.h"

#include <charconv>
#include <cstring>
#include <ctime>

namespace veltrap {

namespace {

// Fills from the right and pads with zeros: 7 in width 2 becomes "07". Digits beyond the width are
// dropped silently, so format_local_time checks the range first.
void put_digits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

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

// Ten places hold the largest value, 4294967295, so the conversion cannot run out of room. No NUL
// is written.
std::size_t put_number(char* out, std::uint32_t value) {
    return static_cast<std::size_t>(std::to_chars(out, out + 10, value).ptr - out);
}

// For an unsigned type from_chars takes neither a sign nor leading blanks, and reports a value
// past 32 bits as an error. Comparing end with last refuses trailing text such as "12x".
bool parse_number(const char* first, const char* last, std::uint32_t& out) {
    if (first == last) return false;
    const auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
}

// Fields of a "DD.MM.YYYY hh:mm:ss" time and the places of its separators.
struct TimeField {
    int offset, width;
};
// In the order day, month, year, hour, minute, second; the values arrays in parse_local_time and
// format_local_time rely on it.
constexpr TimeField kTimeFields[] = {{0, 2}, {3, 2}, {6, 4}, {11, 2}, {14, 2}, {17, 2}};
constexpr char kTimePattern[] = "00.00.0000 00:00:00";

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969,
    // day 306: era 4, yoe 369, doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Returns nullptr on success, otherwise the reason; out is written only on success. The text need
// not end in a NUL.
const char* parse_local_time(const char* text, std::size_t length, std::uint32_t& out, LocalTimeFn toLocal) {
    if (length == 0) return "empty: the exporting program could not convert this time, so what it stood for is lost";
    if (length != kLocalTimeSize - 1) return "not a time of the form DD.MM.YYYY hh:mm:ss";
    // A digit must stand exactly where the pattern has a 0, and every other place must match the
    // pattern's own character.
    for (std::size_t i = 0; i < 19; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if ((kTimePattern[i] == '0') != digit || (!digit && text[i] != kTimePattern[i]))
            return "not a time of the form DD.MM.YYYY hh:mm:ss";
    }
    int values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = 0;
        for (int k = 0; k < kTimeFields[i].width; ++k) values[i] = values[i] * 10 + (text[kTimeFields[i].offset + k] - '0');
    }
    std::tm wanted{};
    wanted.tm_mday = values[0];
    wanted.tm_mon = values[1] - 1;
    wanted.tm_year = values[2] - 1900;
    wanted.tm_hour = values[3];
    wanted.tm_min = values[4];
    wanted.tm_sec = values[5];
    // The fields read as UTC, less the zone's offset from UTC near then. A
    // time that reads back the same is the one; none does for a day that
    // does not exist or an hour that summer time skips.
    const std::int64_t asUtc = seconds_from_fields(wanted);
    // The offset is local time minus UTC, 3600 for a zone one hour ahead. It fails for a time
    // outside 32 bits or one that toLocal cannot convert.
    const auto offset_near = [&](std::int64_t t, std::int64_t& offset) {
        std::tm local;
        if (t < 0 || t > UINT32_MAX || !toLocal(static_cast<std::uint32_t>(t), local)) return false;
        offset = seconds_from_fields(local) - t;
        return true;
    };
    // The first guess can land on the wrong side of a clock change. If a zone goes from +1 to +2
    // hours at 01:00 UTC, the text 01:30 that day is first looked up at 01:30 UTC, gets +2 and
    // yields 23:30, which reads back as 00:30. The second guess looks up 23:30, gets +1 and yields
    // 00:30 UTC, which reads back as 01:30. The last two guesses try a day either side. A local
    // time that occurs twice gives the first match.
    std::int64_t near[4] = {asUtc, asUtc, asUtc - 86400, asUtc + 86400};
    bool inRange = false;
    for (int i = 0; i < 4; ++i) {
        std::int64_t offset;
        if (!offset_near(near[i], offset)) continue;
        const std::int64_t t = asUtc - offset;
        if (i == 0) near[1] = t;  // the offset at the first guess's result, should it differ
        if (t < 0 || t > UINT32_MAX) continue;
        // Separates the two failures: no candidate fitted into 32 bits, or some did but none read
        // back as the text.
        inRange = true;
        char again[kLocalTimeSize];
        if (format_local_time(static_cast<std::uint32_t>(t), again, toLocal) && std::memcmp(again, text, 19) == 0) {
            out = static_cast<std::uint32_t>(t);
            return nullptr;
        }
    }
    if (!inRange) return "outside the times a database holds (1970 to 2106, as far as the runtime converts them)";
    return "no such local time: a day that does not exist, or an hour that summer time skips";
}

}  // namespace

// localtime returns a pointer to storage that later calls reuse, so the fields are copied out at
// once.
bool c_runtime_local_time(std::uint32_t t, std::tm& local) {
    const std::time_t when = static_cast<std::time_t>(t);
    const std::tm* converted = std::localtime(&when);
    if (converted == nullptr) return false;
    local = *converted;
    return true;
}

// Applies no zone and ignores the summer time flag. Fields out of range carry over: 31 February
// 2023 counts as 3 March, which is how parse_local_time notices that the day does not exist.
std::int64_t seconds_from_fields(const std::tm& f) {
    return days_from_civil(f.tm_year + std::int64_t{1900}, f.tm_mon + 1, f.tm_mday) * 86400 + f.tm_hour * 3600 +
           f.tm_min * 60 + f.tm_sec;
}

void fields_from_seconds(std::int64_t seconds, std::tm& f) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds toward zero, so a negative time needs its remainder moved into the day
    // before: -1 becomes day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so day 306 of such a year gives 1532 / 153 = 10, which is
    // January of the following calendar year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // The weekday, the day of the year and the summer time flag stay 0; they are not computed.
    f = std::tm{};
    f.tm_year = static_cast<int>(yoe + era * 400 + (month <= 2) - 1900);
    f.tm_mon = month - 1;
    f.tm_mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.tm_hour = static_cast<int>(rest / 3600);
    f.tm_min = static_cast<int>(rest / 60 % 60);
    f.tm_sec = static_cast<int>(rest % 60);
}

// On failure out is an empty string, because it is cleared before the conversion is tried.
bool format_local_time(std::uint32_t t, char (&out)[kLocalTimeSize], LocalTimeFn toLocal) {
    out[0] = '\0';
    std::tm local;
    if (!toLocal(t, local)) return false;
    const int values[6] = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                           local.tm_hour, local.tm_min,     local.tm_sec};
    for (int i = 0; i < 6; ++i)
        if (values[i] < 0 || values[i] >= (kTimeFields[i].width == 2 ? 100 : 10000)) return false;
    // Brings the separators and the NUL; the digits then replace the zeros.
    std::memcpy(out, kTimePattern, sizeof kTimePattern);
    for (int i = 0; i < 6; ++i) put_digits(out + kTimeFields[i].offset, values[i], kTimeFields[i].width);
    return true;
}

// Returns the length without the NUL and adds no line end. The longest line takes 319 bytes: mark,
// 255 address bytes, two numbers of 10, two times of 19, four semicolons and the NUL.
std::size_t format_csv_record(const DBRecord& record, char (&out)[kCsvLineSize], LocalTimeFn toLocal) {
    char* p = out;
    if (needs_text_mark(record.address[0])) *p++ = '\'';
    // An address with a NUL among its bytes is cut there, so the line never holds one.
    const void* nul = std::memchr(record.address, '\0', record.addressLength);
    const std::size_t addressLength =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - record.address) : record.addressLength;
    std::memcpy(p, record.address, addressLength);
    p += addressLength;
    *p++ = ';';
    p += put_number(p, record.counterGood);
    *p++ = ';';
    p += put_number(p, record.counterBad);
    *p++ = ';';
    char time[kLocalTimeSize];
    // A time that cannot be converted leaves its field empty, and parse_csv_record refuses such a
    // line.
    if (format_local_time(record.lastGood, time, toLocal)) p += put_text(p, time);
    *p++ = ';';
    if (format_local_time(record.lastBad, time, toLocal)) p += put_text(p, time);
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

// The counters and times go into record as they are parsed, so after a failure it may be partly
// overwritten; use it only when the result is true.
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
    // Searches from the right because an address may itself contain semicolons: in "a;b@c;1;0;"
    // followed by two times, the address is "a;b@c".
    for (int found = 3; found >= 0; --found) {
        while (p > line && p[-1] != ';') --p;
        if (p == line)
            return fail("line", line, line + length,
                        "fewer than five fields: an export line is address;counter good;counter bad;last good;last bad");
        separators[found] = --p;
    }
    const char* end = line + length;
    const char* address = line;
    // The apostrophe is dropped only before a character that the export would mark: "'=x" reads as
    // "=x", while "'ab" keeps it.
    if (separators[0] - address >= 2 && address[0] == '\'' && needs_text_mark(address[1])) ++address;
    const std::size_t addressLength = static_cast<std::size_t>(separators[0] - address);
    if (addressLength == 0) return fail("address", line, separators[0], "empty");
    // Measured without the mark, so a marked address may take 256 bytes in the line.
    if (addressLength > 255) return fail("address", line, separators[0], "longer than the 255 bytes a record holds");
    for (const char* c = address; c < separators[0]; ++c)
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
