#include "csv_record.h"

#include <charconv>
#include <cstring>
#include <ctime>

namespace veltrap {

namespace {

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

std::size_t put_number(char* out, std::uint32_t value) {
    return static_cast<std::size_t>(std::to_chars(out, out + 10, value).ptr - out);
}

bool parse_number(const char* first, const char* last, std::uint32_t& out) {
    if (first == last) return false;
    const auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
}

// Fields of a "DD.MM.YYYY hh:mm:ss" time and the places of its separators.
struct TimeField {
    int offset, width;
};
constexpr TimeField kTimeFields[] = {{0, 2}, {3, 2}, {6, 4}, {11, 2}, {14, 2}, {17, 2}};
constexpr char kTimePattern[] = "00.00.0000 00:00:00";

bool parse_local_time(const char* text, std::uint32_t& out) {
    int values[6];
    for (std::size_t i = 0; i < 19; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if ((kTimePattern[i] == '0') != digit || (!digit && text[i] != kTimePattern[i])) return false;
    }
    for (int i = 0; i < 6; ++i) {
        values[i] = 0;
        for (int k = 0; k < kTimeFields[i].width; ++k) values[i] = values[i] * 10 + (text[kTimeFields[i].offset + k] - '0');
    }
    std::tm broken{};
    broken.tm_mday = values[0];
    broken.tm_mon = values[1] - 1;
    broken.tm_year = values[2] - 1900;
    broken.tm_hour = values[3];
    broken.tm_min = values[4];
    broken.tm_sec = values[5];
    broken.tm_isdst = -1;
    const std::time_t t = std::mktime(&broken);
    if (t < 0 || static_cast<unsigned long long>(t) > UINT32_MAX) return false;
    // mktime moves 31.02. to 03.03.; only a time that reads back the same is one.
    char again[kLocalTimeSize];
    if (!format_local_time(static_cast<std::uint32_t>(t), again) || std::memcmp(again, text, 19) != 0) return false;
    out = static_cast<std::uint32_t>(t);
    return true;
}

}  // namespace

bool format_local_time(std::uint32_t t, char (&out)[kLocalTimeSize]) {
    out[0] = '\0';
    const std::time_t when = static_cast<std::time_t>(t);
    const std::tm* local = std::localtime(&when);
    if (local == nullptr) return false;
    const int values[6] = {local->tm_mday, local->tm_mon + 1,   local->tm_year + 1900,
                           local->tm_hour, local->tm_min,       local->tm_sec};
    for (int i = 0; i < 6; ++i)
        if (values[i] < 0 || values[i] >= (kTimeFields[i].width == 2 ? 100 : 10000)) return false;
    std::memcpy(out, kTimePattern, sizeof kTimePattern);
    for (int i = 0; i < 6; ++i) put_digits(out + kTimeFields[i].offset, values[i], kTimeFields[i].width);
    return true;
}

std::size_t format_csv_record(const DBRecord& record, char (&out)[kCsvLineSize]) {
    char* p = out;
    if (looks_like_formula(record.address[0])) *p++ = '\'';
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
    if (format_local_time(record.lastGood, time)) p += put_text(p, time);
    *p++ = ';';
    if (format_local_time(record.lastBad, time)) p += put_text(p, time);
    *p = '\0';
    return static_cast<std::size_t>(p - out);
}

bool parse_csv_record(const char* line, std::size_t length, DBRecord& record) {
    // The last four semicolons end the address and the three fields after it.
    const char* separators[4];
    const char* p = line + length;
    for (int found = 3; found >= 0; --found) {
        while (p > line && p[-1] != ';') --p;
        if (p == line) return false;
        separators[found] = --p;
    }
    if (length >= 2 && line[0] == '\'' && looks_like_formula(line[1])) {
        ++line;
        --length;
    }
    const std::size_t addressLength = static_cast<std::size_t>(separators[0] - line);
    if (addressLength == 0 || addressLength > 255 || std::memchr(line, '\0', addressLength) != nullptr) return false;
    const char* end = line + length;
    if (separators[3] - separators[2] != kLocalTimeSize || end - separators[3] != kLocalTimeSize) return false;
    if (!parse_number(separators[0] + 1, separators[1], record.counterGood) ||
        !parse_number(separators[1] + 1, separators[2], record.counterBad) ||
        !parse_local_time(separators[2] + 1, record.lastGood) || !parse_local_time(separators[3] + 1, record.lastBad))
        return false;
    std::memcpy(record.address, line, addressLength);
    record.address[addressLength] = '\0';
    record.addressLength = static_cast<std::uint8_t>(addressLength);
    return true;
}

}  // namespace veltrap
