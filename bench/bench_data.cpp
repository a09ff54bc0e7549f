/*
 * Builds the benchmark's inputs: addresses put together from word lists, a binary database written
 * from them, text lists that mix stored and unknown addresses, and mail headers that carry chosen
 * addresses. generate_addresses comes first; its vector then feeds write_database and
 * ignore_list_text, which pick records by index and so depend on its order. The two functions that
 * draw random numbers own a generator each and hand it by reference to the helpers, so all draws
 * of one call move a single sequence. Adding or reordering a draw, or a word in a list, therefore
 * changes the data that a seed gives.
 */
#include "bench_data.h"

#include <cctype>
#include <cstdio>
#include <random>
#include <unordered_set>

#include "address_db/db_format.h"
#include "platform/file_handle.h"

namespace bench {

namespace {

const char* const kFirst[] = {"john", "mary", "james", "patricia", "robert", "jennifer", "michael", "linda",
                              "william", "elizabeth", "david", "barbara", "richard", "susan", "joseph", "jessica",
                              "thomas", "sarah", "charles", "karen", "anna", "peter", "maria", "paul", "laura",
                              "mark", "emma", "daniel", "olga", "hans", "klaus", "sven", "ingrid", "pierre",
                              "marie", "luca", "giulia", "carlos", "lucia", "ahmed", "fatima", "wei", "li",
                              "yuki", "hiro", "raj", "priya", "ivan", "natasha", "tom"};
const char* const kLast[] = {"smith", "johnson", "williams", "brown", "jones", "garcia", "miller", "davis",
                             "rodriguez", "martinez", "hernandez", "lopez", "wilson", "anderson", "taylor",
                             "thomas", "moore", "jackson", "martin", "lee", "thompson", "white", "harris",
                             "clark", "lewis", "walker", "hall", "young", "king", "wright", "mueller",
                             "schmidt", "schneider", "fischer", "weber", "dubois", "rossi", "russo", "silva",
                             "santos", "kumar", "singh", "chen", "wang", "tanaka", "suzuki", "ivanov", "petrov",
                             "novak", "kowalski"};
const char* const kRoles[] = {"info", "sales", "support", "noreply", "no-reply", "newsletter", "admin", "billing",
                              "contact", "hr", "jobs", "office", "service", "team", "hello", "news", "orders",
                              "marketing", "webmaster", "postmaster", "list", "bounce", "returns", "accounts"};
const char* const kProviders[] = {"gmail.com", "yahoo.com", "hotmail.com", "outlook.com", "aol.com", "gmx.de",
                                  "web.de", "mail.ru", "yandex.ru", "qq.com", "163.com", "comcast.net",
                                  "verizon.net", "btinternet.com", "orange.fr", "libero.it", "t-online.de",
                                  "icloud.com", "protonmail.com", "live.com", "msn.com", "sbcglobal.net",
                                  "free.fr", "wanadoo.fr", "yahoo.co.uk", "rediffmail.com", "naver.com"};
const char* const kWords[] = {"acme", "global", "north", "wind", "blue", "river", "tech", "soft", "data", "net",
                              "cloud", "green", "star", "bright", "smart", "alpha", "delta", "prime", "metro",
                              "city", "solar", "media", "health", "trade", "home", "shop", "travel", "bank",
                              "market", "group", "labs", "works", "systems", "partners", "direct", "express",
                              "pharma", "casino", "deals", "loans", "invest", "crypto", "secure", "online"};
// "com" stands three times among the 20 entries, so an even pick still gives it 3 times in 20.
const char* const kTlds[] = {"com", "com", "com", "net", "org", "de", "co.uk", "fr", "it", "info", "biz", "ru",
                             "nl", "com.au", "ca", "io", "us", "es", "ch", "se"};

// Takes the array by reference so that N comes from its type and a list can grow without a count
// to keep in step. One call spends one draw, reduced modulo N: the standard fixes the output of
// mt19937, while the results of its distributions may differ from one library to another.
template <typename T, std::size_t N>
const char* pick(std::mt19937& rng, T (&list)[N]) {
    return list[rng() % N];
}

std::string company_domain(std::mt19937& rng) {
    std::string d = pick(rng, kWords);
    // The three cases are equally likely: acme and cloud give acmecloud or acme-cloud, and the
    // default leaves acme alone without drawing a second word.
    switch (rng() % 3) {
        case 0: d += pick(rng, kWords); break;
        case 1: d += std::string("-") + pick(rng, kWords); break;
        default: break;
    }
    // One domain in five gets a label in front. The draw that chooses between the two labels is
    // spent only when the first one hits.
    if (rng() % 5 == 0) d = std::string(rng() % 2 ? "mail." : "lists.") + d;
    return d + "." + pick(rng, kTlds);
}

std::string throwaway(std::mt19937& rng, std::size_t length) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    // sizeof also counts the closing zero byte; the minus 1 keeps the index within the 36 letters
    // and digits, so that no NUL gets into the name.
    for (std::size_t i = 0; i < length; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    return s;
}

std::string realistic_address(std::mt19937& rng) {
    const std::string first = pick(rng, kFirst);
    const std::string last = pick(rng, kLast);
    std::string local;
    // Cases 0 to 7 come up once in ten each; the default takes 8 and 9 and is twice as frequent.
    // With john and smith, case 0 gives john.smith, case 1 jsmith, and the default smith.j412 when
    // its draw leaves 412. Both names are drawn beforehand even for the forms that use neither.
    switch (rng() % 10) {
        case 0: local = first + "." + last; break;
        case 1: local = first.substr(0, 1) + last; break;
        case 2: local = first + last + std::to_string(rng() % 100); break;
        case 3: local = first + "_" + last; break;
        case 4: local = first + std::to_string(1950 + rng() % 60); break;
        case 5: local = pick(rng, kRoles); break;
        case 6: local = first + "." + last + "+" + pick(rng, kRoles); break;
        // The length runs from 6 to 15 characters.
        case 7: local = throwaway(rng, 6 + rng() % 10); break;
        default: local = last + "." + first.substr(0, 1) + std::to_string(rng() % 1000); break;
    }
    std::string address = local + "@" + (rng() % 2 ? std::string(pick(rng, kProviders)) : company_domain(rng));
    // One address in twenty starts with a capital; a leading digit stays as it is. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    if (rng() % 20 == 0) address[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(address[0])));
    return address;
}

}  // namespace

std::vector<StoredAddress> generate_addresses(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<StoredAddress> out;
    out.reserve(count);
    std::unordered_set<std::string> seen;
    seen.reserve(count * 2);
    // No draw depends on count, which only decides when the loop stops. That is what makes a
    // shorter list the beginning of a longer one from the same seed.
    while (out.size() < count) {
        StoredAddress a;
        a.address = realistic_address(rng);
        // The set compares exact spelling, so John.smith and john.smith at one domain are two
        // addresses. A repeat is dropped before its counters are drawn and the loop tries again,
        // so the result still reaches count entries.
        if (!seen.insert(a.address).second) continue;
        // One address in ten gets both counters, four in ten only good (1 to 30), and half only
        // bad (1 to 10). A counter that its case leaves alone keeps the zero from StoredAddress.
        switch (rng() % 10) {
            case 0: a.good = 1 + rng() % 20; a.bad = 1 + rng() % 20; break;    // both
            case 1: case 2: case 3: case 4: a.good = 1 + rng() % 30; break;  // non-spam only
            default: a.bad = 1 + rng() % 10; break;                          // spam only
        }
        out.push_back(std::move(a));
    }
    return out;
}

// count must not exceed addresses.size(), since the loop indexes without a check. It goes into the
// header before any record is written, so the file is complete only when the result is true.
bool write_database(const std::string& path, const std::vector<StoredAddress>& addresses, std::size_t count) {
    veltrap::File f(path.c_str(), "wb");
    if (!f) return false;
    unsigned char header[veltrap::kDBHeaderSize];
    veltrap::encode_db_header(header, static_cast<std::uint32_t>(count));
    bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
    std::string block;
    unsigned char record[veltrap::kMaxRecordSize];
    const std::uint32_t t = 1717000000;
    for (std::size_t i = 0; i < count && ok; ++i) {
        const StoredAddress& a = addresses[i];
        // The length is passed as one byte, which limits an address to 255 characters; the
        // generated ones stay far below. Adding i gives each record a time one higher than the
        // record before it.
        const std::size_t size = veltrap::encode_record(record, a.address.data(),
                                                        static_cast<std::uint8_t>(a.address.size()), a.good, a.bad,
                                                        t + static_cast<std::uint32_t>(i), t);
        block.append(reinterpret_cast<const char*>(record), size);
        // Records are gathered until the block passes 1 MB and then written in one call; the last
        // record flushes what is left. With count 0 the loop does not run and the file is the
        // header alone.
        if (block.size() > (1u << 20) || i + 1 == count) {
            ok = std::fwrite(block.data(), 1, block.size(), f.get()) == block.size();
            block.clear();
        }
    }
    // close stands first so that it is called even after a failed write, and so that its own
    // failure also turns the result to false.
    return f.close() && ok;
}

std::string ignore_list_text(const std::vector<StoredAddress>& addresses, std::size_t from, std::size_t lines,
                             const std::vector<std::string>& avoid, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string text;
    // i counts accepted lines only, so a rejected line is drawn again for the same parity: 100
    // lines hold 50 stored and 50 unknown addresses. from must be at least 1 and at most
    // addresses.size() when lines is above 0, and one of those records must lie outside avoid, or
    // the loop would not end.
    for (std::size_t i = 0; i < lines;) {
        // No domain that the generator builds ends in .invalid, so an unknown line cannot equal a
        // stored address by chance.
        std::string line = i % 2 == 0 ? addresses[rng() % from].address : realistic_address(rng) + ".invalid";
        bool avoided = false;
        for (const auto& a : avoid) avoided = avoided || line == a;
        // Tested before the capitals are applied, so an avoided address does not slip in as its
        // upper-case form.
        if (avoided) continue;
        if (rng() % 10 == 0)
            for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        text += line + "\r\n";
        ++i;
    }
    return text;
}

std::vector<mail::HeaderField> typical_message(const std::string& from, const std::string& to,
                                               const std::string& cc) {
    // The text around the parameters is fixed, so the size varies only with their lengths. to goes
    // in four times (Delivered-To, two of the Received lines and To), from and cc once each.
    return {
        {"Return-Path", "<bounce-84721-x93@mailer.bright-deals.biz>"},
        {"Delivered-To", to},
        {"Received", "from mx2.mail-relay.net (mx2.mail-relay.net [198.51.100.23]) by mail.example.org "
                     "(Postfix) with ESMTPS id 4F2B11C0042 for <" + to + ">; Tue, 4 Jun 2024 10:21:33 +0200 (CEST)"},
        {"Received", "from smtp-out-17.bright-deals.biz (unknown [203.0.113.77]) by mx2.mail-relay.net "
                     "(8.15.2/8.15.2) with ESMTP id 454AL8cK019233; Tue, 4 Jun 2024 08:21:29 GMT"},
        {"Received", "from localhost (localhost [127.0.0.1]) by smtp-out-17.bright-deals.biz (Postfix) with "
                     "ESMTP id 7A1E43F0B1 for <" + to + ">; Tue, 4 Jun 2024 08:21:27 +0000 (UTC)"},
        {"Authentication-Results", "mail.example.org; dkim=pass (2048-bit key) header.d=bright-deals.biz "
                                   "header.i=@bright-deals.biz header.b=\"kQ3vL9xP\"; spf=softfail "
                                   "smtp.mailfrom=bright-deals.biz; dmarc=none header.from=bright-deals.biz"},
        {"DKIM-Signature", "v=1; a=rsa-sha256; c=relaxed/relaxed; d=bright-deals.biz; s=mail2024; t=1717489287; "
                           "h=from:to:cc:subject:date:message-id:mime-version:content-type; "
                           "bh=2jUSOH9NhtVGCQWNr9BrIAPreKQjO6Sn7XIkfJVOzv8=; "
                           "b=Kf3n0qL8vR2xT5wYzA1bC4dE6fG7hI9jK0lM2nO3pQ4rS5tU6vW7xY8zA9bC0dE1fG2hI3jK4lM5nO6pQ7r"
                           "S8tU9vW0xY1zA2bC3dE4fG5hI6jK7lM8nO9pQ0rS1tU2vW3xY4zA5bC6dE7fG8hI9jK0lM1nO2pQ3rS4tU5v"
                           "W6xY7zA8bC9dE0fG1hI2jK3lM4nO5pQ6rS7tU8vW9xY0zA1bC2dE3f=="},
        {"From", "\"Account Services\" <" + from + ">"},
        {"To", "\"Customer\" <" + to + ">"},
        {"Cc", cc + ", \"Billing Team\" <billing-desk@northwind-partners.invalid>"},
        {"Reply-To", "<claims-office-77@payments-secure.invalid>"},
        {"Subject", "Re: Your invoice 48213 is overdue - please confirm your payment details today"},
        {"Date", "Tue, 4 Jun 2024 08:21:27 +0000"},
        {"Message-ID", "<20240604082127.7A1E43F0B1@smtp-out-17.bright-deals.biz>"},
        {"MIME-Version", "1.0"},
        {"Content-Type", "multipart/alternative; boundary=\"----=_Part_918273_645546.1717489287\""},
        {"X-Mailer", "PHPMailer 6.8.0 (https://github.com/PHPMailer/PHPMailer)"},
        {"List-Unsubscribe", "<mailto:unsubscribe-84721@bright-deals.biz?subject=unsubscribe>, "
                             "<https://bright-deals.biz/u/84721/x93>"},
        {"X-Originating-IP", "[203.0.113.77]"},
        {"X-Spam-Status", "No, score=4.2 required=5.0 tests=BAYES_50,HTML_MESSAGE,MIME_HTML_ONLY,"
                          "RCVD_IN_DNSWL_NONE,SPF_SOFTFAIL autolearn=no version=3.4.6"},
    };
}

std::string learning_block(const std::string& address) {
    // The block closes with the empty line that ends a header. From holds a fixed address outside
    // the generated ones, so only the To address varies between calls.
    return "From: someone@example.invalid\r\nTo: " + address + "\r\nSubject: learning\r\n\r\n";
}

}  // namespace bench
