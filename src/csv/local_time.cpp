/*
 * Converts 32-bit times to local date texts of fixed width and back, through a clock function the
 * caller gives. Writing asks the clock for the fields and puts their digits over a pattern.
 * Reading has no inverse clock to call, so it works out candidate times from the zone's offset at
 * nearby moments and accepts one that format_local_time writes as the same text. The offsets come
 * from calendar arithmetic that treats local fields as UTC.
 */
#include "csv/local_time.h"

#include <cstring>

namespace veltrap {

namespace {

// Works from the last digit backwards, padding with zeros; a value wider than width would lose its
// leading digits.
void put_digits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Fields of a "DD.MM.YYYY hh:mm:ss" time and the places of its separators.
struct TimeField {
    int offset, width;
};
// Day, month, year, hour, minute, second: the values arrays below keep this order.
constexpr TimeField kTimeFields[] = {{0, 2}, {3, 2}, {6, 4}, {11, 2}, {14, 2}, {17, 2}};
// A 0 marks a digit's place; any other byte stands for itself, in writing and in reading.
constexpr char kTimePattern[] = "00.00.0000 00:00:00";
static_assert(sizeof kTimePattern == kLocalTimeSize, "the pattern spells the whole time");

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Counts years from March, so that a leap day comes last in its year.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The days before each month, counted from 1 March: 0, 31, 61 and 92 for March to June.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

bool c_runtime_local_time(std::uint32_t t, std::tm& local) {
    const std::time_t when = static_cast<std::time_t>(t);
    // localtime's result lies in storage that later calls may overwrite, so the fields are copied
    // out.
    const std::tm* converted = std::localtime(&when);
    if (converted == nullptr) return false;
    local = *converted;
    return true;
}

// Checks no ranges: 31 February of a common year counts as 3 March.
std::int64_t seconds_from_fields(const std::tm& f) {
    return days_from_civil(f.tm_year + std::int64_t{1900}, f.tm_mon + 1, f.tm_mday) * 86400 + f.tm_hour * 3600 +
           f.tm_min * 60 + f.tm_sec;
}

void fields_from_seconds(std::int64_t seconds, std::tm& f) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division rounds towards zero, so -1 second must become day -1 with 86399 seconds left.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Removes the leap days before dividing by 365. Without the last term, day 146096, the last of
    // an era, would give year 400 instead of 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula above: day 92 gives mp 3, which is June.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f = std::tm{};
    f.tm_year = static_cast<int>(yoe + era * 400 + (month <= 2) - 1900);
    f.tm_mon = month - 1;
    f.tm_mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.tm_hour = static_cast<int>(rest / 3600);
    f.tm_min = static_cast<int>(rest / 60 % 60);
    f.tm_sec = static_cast<int>(rest % 60);
}

bool format_local_time(std::uint32_t t, char (&out)[kLocalTimeSize], LocalTimeFn toLocal) {
    out[0] = '\0';
    std::tm local;
    if (!toLocal(t, local)) return false;
    const int values[6] = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                           local.tm_hour, local.tm_min,     local.tm_sec};
    // Tested before put_digits, which cannot report a value too wide for its field.
    for (int i = 0; i < 6; ++i)
        if (values[i] < 0 || values[i] >= (kTimeFields[i].width == 2 ? 100 : 10000)) return false;
    std::memcpy(out, kTimePattern, sizeof kTimePattern);
    for (int i = 0; i < 6; ++i) put_digits(out + kTimeFields[i].offset, values[i], kTimeFields[i].width);
    return true;
}

const char* parse_local_time(const char* text, std::size_t length, std::uint32_t& out, LocalTimeFn toLocal) {
    if (length == 0) return "empty: the exporting program could not convert this time, so what it stood for is lost";
    if (length != kLocalTimeSize - 1) return "not a time of the form DD.MM.YYYY hh:mm:ss";
    for (std::size_t i = 0; i < kLocalTimeSize - 1; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if ((kTimePattern[i] == '0') != digit || (!digit && text[i] != kTimePattern[i]))
            return "not a time of the form DD.MM.YYYY hh:mm:ss";
    }
    int values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = 0;
        for (int k = 0; k < kTimeFields[i].width; ++k) values[i] = values[i] * 10 + (text[kTimeFields[i].offset + k] - '0');
    }
    // A month 13 or a 31 February gets this far; the comparison with text below refuses it.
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
    // Local time minus UTC in seconds, 3600 for a zone one hour ahead.
    const auto offset_near = [&](std::int64_t t, std::int64_t& offset) {
        std::tm local;
        if (t < 0 || t > UINT32_MAX || !toLocal(static_cast<std::uint32_t>(t), local)) return false;
        offset = seconds_from_fields(local) - t;
        return true;
    };
    // The second entry is replaced by the first guess's result. Say the offset goes from -5 to -4
    // hours at 07:00 UTC and the text says 03:30: the first guess gives 08:30 UTC, which shows
    // 04:30, but the offset there gives 07:30, which matches. The days before and after supply the
    // offsets on either side of a change. In an hour that occurs twice, the first match wins.
    std::int64_t near[4] = {asUtc, asUtc, asUtc - 86400, asUtc + 86400};
    bool inRange = false;
    for (int i = 0; i < 4; ++i) {
        std::int64_t offset;
        if (!offset_near(near[i], offset)) continue;
        const std::int64_t t = asUtc - offset;
        if (i == 0) near[1] = t;  // the offset at the first guess's result, should it differ
        if (t < 0 || t > UINT32_MAX) continue;
        // Remembers that some candidate fitted 32 bits, which decides between the two messages at
        // the end.
        inRange = true;
        char again[kLocalTimeSize];
        if (format_local_time(static_cast<std::uint32_t>(t), again, toLocal) && std::memcmp(again, text, kLocalTimeSize - 1) == 0) {
            out = static_cast<std::uint32_t>(t);
            return nullptr;
        }
    }
    if (!inRange) return "outside the times a database holds (1970 to 2106, as far as the runtime converts them)";
    return "no such local time: a day that does not exist, or an hour that summer time skips";
}

}  // namespace veltrap
