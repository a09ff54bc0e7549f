/*
 * Turns the command line into an Options value, or throws ToolError with a message for the user.
 * parse_options first sorts the arguments into command, operands and options, and then holds them
 * against the command's rule, because the command may stand after its options. A table says which
 * options and how many operands a command takes; what an option sets and whether it wants a value
 * are kept in two separate functions, so a new option with a value touches all three. The help
 * text is written by hand and has to be changed along with them.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "tool_error.h"

namespace dbtool {

namespace {

// What parse_options accepts after one command: the options by their full names, and the range of
// operands with both ends included.
struct CommandRule {
    const char* name;
    std::vector<std::string> options;
    std::size_t minOperands, maxOperands;
};

const std::vector<std::string> kFilters = {"--good", "--bad", "--mixed", "--unused"};

// The table is built at the first call and lives until the program ends, so references and
// iterators into it stay valid. SIZE_MAX as the upper end means no limit, as for the addresses of
// remove.
const std::vector<CommandRule>& command_rules() {
    static const std::vector<CommandRule> rules = {
        {"list", {"--good", "--bad", "--mixed", "--unused", "--csv", "--utc"}, 0, 1},
        {"dump", {"--good", "--bad", "--mixed", "--unused", "--utc"}, 0, 1},
        {"stats", {}, 0, 0},
        {"verify", {}, 0, 0},
        {"create", {}, 0, 0},
        {"repair", {"--dry-run", "--force"}, 0, 0},
        {"remove", {"--dry-run", "--force"}, 1, SIZE_MAX},
        {"clean", {"--older-than", "--seen-fewer-than", "--dry-run", "--force"}, 0, 0},
        {"import", {"--dry-run", "--force", "--utc"}, 1, 1},
        {"unlearn", {"--spam", "--ham", "--dry-run", "--force"}, 1, SIZE_MAX},
        {"explain", {"--learn", "--tsv", "--ignore", "--prio"}, 1, SIZE_MAX},
        {"where", {}, 0, 0},
        {"backup", {}, 0, 1},
        {"restore", {"--dry-run", "--force", "--utc"}, 1, 1},
    };
    return rules;
}

// Callers go on after it without a return, since it leaves only by throwing. main prints the
// message and, for this status, the hint to try --help.
[[noreturn]] void bad_argument(const std::string& message) { throw ToolError(Exit::bad_argument, message); }

// Whether some command takes the option.
bool known_option(const std::string& name) {
    for (const CommandRule& rule : command_rules())
        if (std::find(rule.options.begin(), rule.options.end(), name) != rule.options.end()) return true;
    return false;
}

// The whole text has to be the number: from_chars takes no leading space or sign, reports
// 4294967296 as out of range, and stops at the x of "7x", where stop differs from end. Each of
// these ends in bad_argument.
std::uint32_t parse_count(const std::string& option, const std::string& text) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        bad_argument(option + " wants a whole number from 0 to 4294967295, not \"" + text + "\"");
    return value;
}

int parse_setting(const std::string& option, const std::string& text) {
    if (text != "0" && text != "1") bad_argument(option + " wants 0 or 1, not \"" + text + "\"");
    return text == "1" ? 1 : 0;
}

// Expects a name the command's rule has let through: one with no branch here is dropped without an
// error. Repeating a flag changes nothing, while a repeated option with a value keeps the last
// one.
void set_option(Options& o, const std::string& name, const std::string& value) {
    if (name == "--good") o.good = true;
    else if (name == "--bad") o.bad = true;
    else if (name == "--mixed") o.mixed = true;
    else if (name == "--unused") o.unused = true;
    else if (name == "--csv") o.csv = true;
    else if (name == "--utc") o.utc = true;
    else if (name == "--dry-run") o.dryRun = true;
    else if (name == "--force") o.force = true;
    else if (name == "--older-than") o.olderThanDays = parse_count(name, value);
    else if (name == "--seen-fewer-than") o.seenFewerThan = parse_count(name, value);
    else if (name == "--spam") o.spam = true;
    else if (name == "--ham") o.ham = true;
    else if (name == "--learn") o.learn = true;
    else if (name == "--tsv") o.tsv = true;
    else if (name == "--ignore") o.ignoreFile = value;
    else if (name == "--prio") o.prio = parse_setting(name, value);
}

// Decides whether the argument after an option belongs to it. An option with a value that is left
// out here would have that value read as the command or an operand.
bool takes_value(const std::string& name) {
    return name == "--db" || name == "--older-than" || name == "--seen-fewer-than" || name == "--ignore" ||
           name == "--prio";
}

}  // namespace

// Checks run from the general to the particular: unknown options, the command, its options, its
// operand count, then the rules that tie them together. A request for help returns early, with the
// remaining checks not made.
Options parse_options(const std::vector<std::string>& args) {
    Options o;
    // Held back until the command is known: in "--csv list" the option comes before the word that
    // decides whether it is allowed.
    std::vector<std::pair<std::string, std::string>> options;
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!onlyOperands && arg == "/?") {  // as Windows programs take it
            o.help = true;
            return o;
        }
        // The first bare word is the command and the rest are operands. A lone "-" is shorter than
        // two characters and so counts as a bare word, which lets it name the standard input or
        // output.
        if (onlyOperands || arg.size() < 2 || arg[0] != '-' ) {
            if (o.command.empty()) o.command = arg;
            else o.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // From here on a word that starts with a dash is taken as it is, so "remove -- -x" can
            // name an address that begins with one.
            onlyOperands = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return o;
        }
        std::string name = arg, value;
        const std::string::size_type equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            if (!takes_value(name)) bad_argument("option " + name + " takes no value");
        } else if (takes_value(name)) {
            // Takes the next argument whatever it looks like and steps i past it: in "--older-than
            // -5" the -5 is not read as an option but reaches parse_count, which refuses it.
            if (++i == args.size()) bad_argument("option " + name + " wants a value");
            value = args[i];
        }
        // --db is in no command's rule, so it has to be taken out here; left among the options it
        // would be refused as unknown. Given twice, the last one holds.
        if (name == "--db") o.database = value;
        else options.emplace_back(name, value);
    }

    // Comes before the checks of the command, so an unknown option is named even when there is no
    // command. "stats --bogus" ends here, "stats --csv" only in the loop over the command's rule.
    for (const auto& option : options)
        if (!known_option(option.first)) bad_argument("unknown option " + option.first);
    if (o.command.empty()) bad_argument("no command given");
    // help is no entry of the table, so it has to be caught before the lookup, which would call it
    // unknown.
    if (o.command == "help") {
        o.help = true;
        return o;
    }
    const auto& rules = command_rules();
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const CommandRule& r) { return o.command == r.name; });
    if (rule == rules.end()) bad_argument("unknown command \"" + o.command + "\"");
    for (const auto& [name, value] : options) {
        if (std::find(rule->options.begin(), rule->options.end(), name) == rule->options.end())
            bad_argument(o.command + " takes no option " + name);
        set_option(o, name, value);
    }
    if (o.operands.size() < rule->minOperands || o.operands.size() > rule->maxOperands) {
        if (rule->maxOperands == 0) bad_argument(o.command + " takes no operands, but got \"" + o.operands[0] + "\"");
        if (o.command == "import") bad_argument("import wants exactly one file");
        if (o.command == "restore") bad_argument("restore wants exactly one file: a backup, a .bak or an export");
        if (o.command == "backup") bad_argument("backup writes to one file at most");
        if (o.command == "list" || o.command == "dump") bad_argument(o.command + " writes to one file at most");
        if (o.command == "explain") bad_argument("explain wants at least one message: a file, an mbox, a folder, or -");
        if (o.command == "unlearn") bad_argument("unlearn wants at least one message: a file, an mbox, a folder, or -");
        // Only remove is left here: the other commands are named above or take no operands. A new
        // command with operands needs its own message before this line.
        bad_argument(o.command + " wants at least one address");
    }
    // The rule of dump has no --csv, so the flag is set here; main hands dump and list to the same
    // function.
    if (o.command == "dump") o.csv = true;
    // Equal means that neither or both were given; exactly one is needed, because it says which
    // verdict's counter to lower.
    if (o.command == "unlearn" && o.spam == o.ham) bad_argument("unlearn wants --spam or --ham: how the messages were learned");
    if ((o.command == "unlearn" || o.command == "explain") && std::count(o.operands.begin(), o.operands.end(), "-") > 1)
        bad_argument("- (the standard input) can be read only once");
    if (o.command == "clean" && !o.olderThanDays && !o.seenFewerThan)
        bad_argument("clean wants --older-than DAYS or --seen-fewer-than N (or both)");
    // parse_count lets through up to 4294967295, so the tighter limit is set here: 100000 passes,
    // 100001 is refused.
    if (o.command == "clean" && o.olderThanDays && *o.olderThanDays > 100000)
        bad_argument("--older-than wants at most 100000 days");
    return o;
}

namespace {

const char* usage_commands() {
    return "Usage: veltrap-db [--db FILE] COMMAND [OPTIONS]\n"
           "       veltrap-db --version\n"
           "\n"
           "Looks after veltrap.dat, the address database of Veltrapaddresswarden.\n"
           "Without --db it works on plugins/veltrap.dat beside this program or, on\n"
           "Windows, on its VirtualStore copy where the plug-in keeps it there (see where).\n"
           "\n"
           "Commands:\n"
           "  list [--good] [--bad] [--mixed] [--unused] [--csv] [--utc] [OUTPUT]\n"
           "        every record: class, counters, last good and last bad time (local\n"
           "        time of this machine; --utc: UTC), address; the class options show\n"
           "        only those classes; --csv prints the columns of the export file;\n"
           "        to standard output, or into the file OUTPUT (\"-\": standard output)\n"
           "  dump [--good] [--bad] [--mixed] [--unused] [--utc] [OUTPUT]\n"
           "        the same as list --csv\n"
           "  stats\n"
           "        records by class, a histogram by last sighting, file size, damage\n"
           "  verify\n"
           "        walks the whole file and reports damage; exit status 4 if any\n"
           "  create\n"
           "        writes an empty database where there is none, as the plug-in does\n"
           "  repair [--dry-run] [--force]\n"
           "        writes a valid database from the readable records; a file with\n"
           "        neither the database's signature nor a record in it is not an\n"
           "        address database, and is left alone, also with --force\n"
           "  remove [--dry-run] [--force] ADDRESS...\n"
           "        drops the records of these addresses (same bytes, case counts)\n"
           "  clean [--older-than DAYS] [--seen-fewer-than N] [--dry-run] [--force]\n"
           "        drops the records that meet every condition given: last seen more\n"
           "        than DAYS days ago; seen fewer than N times, good and bad together\n"
           "  import [--dry-run] [--force] [--utc] FILE\n"
           "        adds an export file (CSV; \"-\": standard input) to the database:\n"
           "        counters are added to known addresses, the later times kept; new\n"
           "        addresses are appended. Its times are read as local time of this\n"
           "        machine, or with --utc as UTC: a database moved to a machine in\n"
           "        another time zone keeps its times with dump --utc and import --utc.\n"
           "        A file more than half of whose records hold the counters and times the\n"
           "        database holds (its own export) is refused (exit status 9), as it\n"
           "        would double them, unless --force is given: restore goes back to it\n"
           "  backup [FILE]\n"
           "        copies the database byte for byte into FILE, where nothing may be\n"
           "        yet; without FILE into veltrap-backup-YYYY-MM-DD.dat (today's\n"
           "        date, and -2, -3, ... when that is taken) beside the database\n"
           "  restore [--dry-run] [--force] [--utc] FILE\n"
           "        makes the database hold exactly the records of FILE, in its order:\n"
           "        a backup, any database file (such as veltrap.dat.bak) or an\n"
           "        export file (its times read as import reads them); says how many\n"
           "        records it adds, removes and changes. backup and then restore give\n"
           "        the database back byte for byte\n"
           "  unlearn --spam|--ham [--dry-run] [--force] MESSAGE...\n"
           "        takes back learning the messages (files, mbox files, folders;\n"
           "        \"-\": standard input) as spam or as not spam: that verdict's\n"
           "        counter of each address explain --learn lists goes down by as\n"
           "        much as learning raised it (never below 0); a record left at 0\n"
           "        and 0 is removed. The times of last sighting stay as they are\n"
           "  explain [--learn] [--tsv] [--ignore FILE] [--prio 0|1] MESSAGE...\n"
           "        why the plug-in judges each message (files, mbox files, folders\n"
           "        and Maildirs as the stand-in host reads them; - for standard\n"
           "        input) as it does, one block each: the verdict with both\n"
           "        settings, every stored address its headers name, what decided,\n"
           "        and the one change that would turn the verdict; --learn: what\n"
           "        learning it would count, writing nothing; --tsv: tab-separated\n"
           "        lines for scripts. The ignore list is veltrap_ignore.txt beside\n"
           "        the database (without --db, the one the plug-in reads: see\n"
           "        where), the setting PrioWhitelist in veltrap-host.ini beside the\n"
           "        database's folder or the database (0 when not stored)\n"
           "  where\n"
           "        the plugins folder beside this program and its VirtualStore copy\n"
           "        (where Windows keeps the files of a host run without administrator\n"
           "        rights), the plug-in's files in each, and which of them such a\n"
           "        host reads\n"
           "\n"
           "A change is written to FILE.new, read back, and only then put in place of\n"
           "FILE, with FILE's mode and owner (on Windows its attributes); the old file\n"
           "is kept as FILE.bak. remove, clean, import and unlearn refuse a damaged\n"
           "database: repair it first. A read-only database is refused unless --force\n"
           "is given. --dry-run shows what would change.\n"
           "\n";
}

// The rule for links, in the words the refusals use, wrapped as the rest.
std::string link_rule() {
    const std::string rule = std::string("A file that veltrap-db or the manager writes (the database, its .bak and ") +
                             ".lock, an OUTPUT, the ignore list and its .bak) that is " + kLinkText + " is refused, " +
                             "as it is found when opened: it is " + kLinkRefusal + ". Name the file itself.";
    // wrapped grows in step with rule, one word and one space at a time, so at the top of the loop
    // its length equals at and its last character is the space before the next word. Changing that
    // space to a line feed breaks the line without shifting any position.
    std::string wrapped;
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < rule.size();) {
        std::size_t end = rule.find(' ', at);
        if (end == std::string::npos) end = rule.size();
        // A word from 70 to 76 on a line that starts at 0 would make it 76 long, so it moves down
        // and the next line starts at 70. The test at > lineStart leaves the first word of a line
        // in place however long it is, and keeps back() off the still empty string.
        if (end - lineStart > 75 && at > lineStart) {
            wrapped.back() = '\n';
            lineStart = at;
        }
        wrapped.append(rule, at, end - at);
        wrapped += ' ';
        at = end + 1;
    }
    // The last word left a space behind it too; that becomes the end of its line, and the line
    // feed added below gives the empty line before the text of usage_end.
    wrapped.back() = '\n';
    return wrapped + "\n";
}

const char* usage_end() {
    return "No command writes over what it reads: an OUTPUT that is the database,\n"
           "its .bak or .new, or any file that holds an address database, and an\n"
           "input that is one of the database's files, are refused (exit status 2).\n"
           "\n"
           "Exit status: 0 done (verify: no damage); 1 an address to remove or to\n"
           "unlearn was not found, or a message to explain could not be read; 2 bad\n"
           "argument; 3 database, import file or message to unlearn missing or\n"
           "unreadable; 4 damaged database; 5 malformed import file; 6 the new\n"
           "database could not be written, or is read-only (the old one is\n"
           "unchanged); 7 create, backup: a file is already there; 8 standard\n"
           "output could not be written (a full disk, a closed pipe): standard error\n"
           "says whether the database was changed; 9 import: the file holds the\n"
           "database's own counters (--force imports it all the same); 130\n"
           "interrupted (Ctrl-C): standard error says whether nothing was changed\n"
           "or the change under way was finished first.\n";
}

}  // namespace

const char* usage_text() {
    // Static, so the text is put together once and the pointer returned stays valid after the
    // call.
    static const std::string text = std::string(usage_commands()) + link_rule() + usage_end();
    return text.c_str();
}

}  // namespace dbtool
