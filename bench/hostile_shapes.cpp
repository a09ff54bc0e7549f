/*
 * Builds deterministic worst-case inputs for an address search: a To header text and the records a
 * database must hold for it. Each builder numbers its addresses from a loop index, so a given size
 * yields the same shape on each call, takes their counters from a rotation of three, and puts the
 * header text beside a fixed From header. The ignore-list builder then takes a finished shape and
 * picks every other entry of its stored list, so the order in which a builder fills that list
 * decides which addresses get named.
 */
#include "hostile_shapes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace bench {

namespace {

// Both numbers are passed whatever the format uses: the suffix chains' format has one conversion
// and ignores the second. Each conversion must be %zu, and text past 127 bytes is cut.
std::string numbered(const char* format, std::size_t a, std::size_t b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Seen only in spam, only in non-spam, or in both, in turns.
StoredAddress stored(const std::string& address, std::size_t i) {
    switch (i % 3) {
        case 0: return {address, 0, 1};
        case 1: return {address, 1, 0};
        default: return {address, 2, 3};
    }
}

HostileShape shape_of(const std::string& name, const std::string& to) {
    HostileShape shape;
    shape.name = name;
    // To must stay second: near_miss_shape writes its text through message[1].
    shape.message = {{"From", "sender@hostile.invalid"}, {"To", to}};
    return shape;
}

std::string joined(const std::vector<StoredAddress>& addresses) {
    std::string text;
    for (const auto& a : addresses) text += (text.empty() ? "" : ", ") + a.address;
    return text;
}

}  // namespace

HostileShape shared_prefix_shape(std::size_t count) {
    std::vector<StoredAddress> addresses;
    for (std::size_t i = 0; i < count; ++i)
        addresses.push_back(stored(numbered("person%05zu@many%03zu.example", i, i % 1000), i));
    HostileShape shape = shape_of(std::to_string(count) + " addresses sharing their first 6 bytes", joined(addresses));
    shape.stored = addresses;
    return shape;
}

HostileShape repeated_shape(std::size_t count) {
    const std::vector<StoredAddress> one = {stored("repeated.person@example.com", 0)};
    std::string to;
    for (std::size_t i = 0; i < count; ++i) to += (i > 0 ? ", " : "") + one[0].address;
    HostileShape shape = shape_of("one address " + std::to_string(count) + " times", to);
    shape.stored = one;
    return shape;
}

HostileShape suffix_chain_shape(std::size_t chains) {
    // Every other chain is written longest first: its shorter addresses then
    // occur first inside a longer one, and are not named.
    std::vector<StoredAddress> addresses;
    std::string to;
    for (std::size_t c = 0; c < chains; ++c) {
        // The domain is 13 bytes for chains 0 to 999, so local parts run from "b" to 86 bytes and
        // a chain holds 86 addresses, the longest 99 bytes.
        const std::string domain = numbered("@x%03zu.example", c, 0);
        std::vector<StoredAddress> chain;
        for (std::string local = "b"; local.size() + domain.size() <= 99; local = "a" + local)
            chain.push_back(stored(local + domain, addresses.size() + chain.size()));
        // Stored shortest first for each chain; the reversal after it changes only the header
        // text.
        addresses.insert(addresses.end(), chain.begin(), chain.end());
        if (c % 2 == 1) std::reverse(chain.begin(), chain.end());
        to += (to.empty() ? "" : ", ") + joined(chain);
    }
    HostileShape shape =
        shape_of("suffix chains (" + std::to_string(chains) + " of b@x.example, ab@x.example, ...)", to);
    shape.stored = addresses;
    return shape;
}

HostileShape at_signs_shape(std::size_t bytes) {
    std::string value = "a";
    while (value.size() + 2 <= bytes) value += "@a";
    HostileShape shape = shape_of("\"a@a@a@...\", " + std::to_string(bytes / 1024) + " KB", value);
    // Lengths 3, 5, 7 up to 99 bytes: 49 stored addresses, whatever the size of the value.
    for (std::string a = "a@a"; a.size() <= 99; a += "@a") shape.stored.push_back(stored(a, shape.stored.size()));
    return shape;
}

HostileShape near_miss_shape(std::size_t bytes) {
    HostileShape shape = shape_of(std::to_string(bytes / 1024) + " KB of near misses", "");
    std::string& to = shape.message[1].value;
    for (std::size_t i = 0; to.size() < bytes; ++i) {
        const std::string address = numbered("near%06zu@miss%03zu.example", i, i % 1000);
        shape.stored.push_back(stored(address, i));
        if (!to.empty()) to += ", ";
        switch (i % 3) {
            case 0: to += "x" + address; break;                             // inside a longer run
            case 1: to += address.substr(0, address.size() - 1); break;    // cut short
            default: to += address + ".invalid"; break;                     // followed by a "."
        }
    }
    // Then every seventh whole, after its near miss.
    for (std::size_t i = 0; i < shape.stored.size(); i += 7) to += ", " + shape.stored[i].address;
    shape.name += " (" + std::to_string(shape.stored.size()) + "), then a seventh of them";
    return shape;
}

std::string hostile_ignore_list(const HostileShape& shape, std::size_t lines) {
    // Rounded up, because entries 0, 2, 4 are named: 5 stored addresses give 3 lines, and 2 *
    // named stays inside the list.
    const std::size_t naming = std::min(lines / 2, (shape.stored.size() + 1) / 2);
    std::string text;
    std::size_t named = 0, unknown = 0;
    // A naming line falls due whenever i + 1 reaches the next of naming equal shares: 3 among 10
    // lines land on i = 3, 6 and 9.
    for (std::size_t i = 0; i < lines; ++i) {
        // The naming lines spread evenly over the list.
        if (named < naming && (i + 1) * naming >= (named + 1) * lines) {
            std::string line = shape.stored[2 * named].address;
            if (named % 10 == 3)
                for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (named % 50 == 7) line = line.substr(0, line.size() - 3);  // a prefix names it too
            text += line + "\r\n";
            ++named;
        } else {
            text += numbered("ignored%07zu@elsewhere%03zu.invalid", unknown, unknown % 1000) + "\r\n";
            ++unknown;
        }
    }
    return text;
}

}  // namespace bench
