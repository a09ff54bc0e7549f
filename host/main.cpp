// veltrap-host: a stand-in for the Spamihilator host. It loads
// plugins\veltrap.dll from beside its own executable and drives it as the
// host does: learning from messages, checking them, opening the dialog, and
// evaluating the plug-in on a labelled corpus.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "address_db/address_db.h"
#include "console_output.h"
#include "evaluation.h"
#include "evaluation_curve.h"
#include "platform/platform.h"
#include "platform/program_files.h"
#include "platform/wide_text.h"
#include "interrupt.h"
#include "learn_check.h"
#include "mail_reader.h"
#include "mail_run.h"
#include "names/names.h"
#include "plugin_session.h"
#include "progress.h"
#include "text/text.h"
#include "tool_error.h"
#include "utf8_console.h"
#include "veltrap_version.h"

namespace {

using host::PluginSession;
using host::say;

// The exit status of the process, listed for users in kUsageText, so a value changed here must
// change there too. The interrupted status is not among them: it comes from
// host::kInterruptedStatus, which mail_status returns. When several things go wrong at once,
// mail_status and its callers decide which one is told.
enum ExitStatus {
    kDone = 0,
    kInputFailed = 1,
    kUsage = 2,
    kPluginFailed = 3,
    kJudgedSpam = 4,
    kCurveFailed = 5,
    kOutputFailed = 6,
    kNoWindow = 7,
    kNotStored = 8,
};

// Several facts here are written out by hand and must follow the code: the exit statuses of
// ExitStatus, the default of 2 for --every from Arguments, and the 100 checks between curve rows
// from EvaluationCurve::kEvery.
constexpr const char kUsageText[] =
    "Usage: veltrap-host COMMAND [OPTIONS] PATH...\n"
    "\n"
    "Loads plugins\\veltrap.dll from beside this program and drives it as the\n"
    "Spamihilator host does. A PATH is a message file (.eml or the like), an\n"
    "mbox file, or a folder of such files; - is the standard input (one\n"
    "message or an mbox) for learn and check.\n"
    "\n"
    "Commands:\n"
    "  learn --spam PATH...   learn the messages as spam\n"
    "  learn --ham PATH...    learn the messages as not spam\n"
    "  check PATH...          judge each message: one line with the verdict,\n"
    "                         the score and the addresses the plug-in reported\n"
    "    --tsv                the same lines tab-separated: verdict, score,\n"
    "                         path, reported addresses (the count on stderr)\n"
    "    --verdict-status     exit status 4 when a message is judged spam,\n"
    "                         0 when none is (for use as a mail filter)\n"
    "  config                 open the plug-in's configuration dialog\n"
    "  evaluate --ham PATH... --spam PATH... [--every N] [--fresh]\n"
    "           [--curve FILE.csv]\n"
    "                         learn one message in N of each class (the 1st,\n"
    "                         the N+1st, ...; N is 2 unless given), check all\n"
    "                         others, each as it comes with the two classes'\n"
    "                         files taken in turn, print the confusion table,\n"
    "                         precision, recall and messages per second;\n"
    "                         needs a plug-in without an address database\n"
    "                         (--fresh first renames it to\n"
    "                         plugins\\veltrap.dat.bak, and does nothing when\n"
    "                         that file exists); --curve writes the\n"
    "                         counts and rates so far every 100 checks\n"
    "  help                   show this text\n"
    "  --version              print the version\n"
    "\n"
    "Options:\n"
    "  --ext .A[,.B...]       read only the files of a folder whose names end\n"
    "                         in one of these (all files unless given)\n"
    "  --recursive            read the subfolders of a folder too\n"
    "  --quiet                no progress line (there is none either when\n"
    "                         stderr is not a terminal)\n"
    "  --                     what follows is paths, also one that begins with -\n"
    "\n"
    "A folder holding cur\\ and new\\ is a Maildir: the files of cur\\, then of\n"
    "new\\ are read (tmp\\ is left out, and --ext does not apply).\n"
    "\n"
    "The settings store is veltrap-host.ini beside this program; the plug-in\n"
    "keeps its own files in the plugins folder.\n"
    "Exit status: 0 done, 1 an input could not be read (or learning left the\n"
    "address database unchanged), 2 wrong usage,\n"
    "3 the plug-in could not be loaded or started, 4 a message was judged\n"
    "spam (check --verdict-status only), 5 the curve could not be written\n"
    "(evaluate --curve), 6 standard output could not be written (a full\n"
    "disk, a closed pipe: the command stops after the message at hand),\n"
    "7 the dialog could not be shown (config), 8 learning could not store\n"
    "every address the messages teach (learn: a full disk; it says how many),\n"
    "130 interrupted (the first Ctrl-C stops the command after the message\n"
    "at hand, and it says what it did).\n"
    "No file the host writes is the address database, its .bak or .new, an\n"
    "input, or any file that holds an address database: such a --curve is\n"
    "refused (exit status 2).\n";

// What parse makes of the command line. The commands take it as const, and each reads only the
// fields that parse lets its own options set. The defaults are what holds when an option is not
// given.
struct Arguments {
    std::string command;
    std::vector<std::string> paths;      // learn, check
    std::vector<std::string> hamPaths;   // evaluate
    std::vector<std::string> spamPaths;  // evaluate
    // Three states, so that parse can tell "not said yet" from either class: -1 after the loop
    // means that neither --spam nor --ham was given, which learn refuses.
    int learnAs = -1;                    // learn: 1 spam, 0 not spam
    mail::ReadOptions read;
    std::size_t every = 2;
    bool fresh = false;
    std::string curvePath;       // evaluate: the CSV of the rates as they go
    bool verdictStatus = false;  // check: the exit status tells the verdict
    bool tsv = false;            // check: tab-separated lines
};

// The extensions of an --ext value: ".A,.B,..."; false when one of them does
// not begin with "." or holds a path separator (a file's path given by mistake).
bool split_extensions(const std::string& list, std::vector<std::string>& extensions) {
    // Starting empty makes a second --ext replace the first instead of adding to it.
    extensions.clear();
    std::size_t start = 0;
    // The bound is <= so that an empty last piece is seen and refused: for ".eml," the start
    // becomes 5, the size of the list, the piece is empty and the result is false. An empty list
    // fails the same way. After a good last piece, start is size + 1 and the loop ends.
    while (start <= list.size()) {
        // Without a further comma, find gives npos, and min cuts that down to the end of the list,
        // so the last piece needs no case of its own.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string ext = list.substr(start, comma - start);
        if (ext.size() < 2 || ext[0] != '.' || ext.find_first_of("\\/:") != std::string::npos) return false;
        extensions.push_back(ext);
        start = comma + 1;
    }
    return true;
}

// Fills args from the command line; false with error set on wrong usage.
bool parse(int argc, char** argv, Arguments& args, std::string& error) {
    // Needs argc of at least 2, which main has checked before it calls.
    args.command = argv[1];
    const bool evaluating = args.command == "evaluate";
    // Where the next path goes. For evaluate it is null until --ham or --spam picks a class, so
    // that a path given before either is refused instead of being put in some class by guess.
    std::vector<std::string>* current = evaluating ? nullptr : &args.paths;
    bool optionsEnded = false;  // after "--" every argument is a path
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value but stands last fails its own branch for want of one and
        // ends in the unknown option error, so no branch reads past the end of argv.
        const bool hasValue = i + 1 < argc;
        // A lone "-" is the standard input and so counts as a path. An empty argument is taken as
        // a path too, and the size test comes before arg[0] is looked at.
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            if (current == nullptr) {
                error = "evaluate: say --ham or --spam before the paths";
                return false;
            }
            current->push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--spam" || arg == "--ham") {
            const int spam = arg == "--spam" ? 1 : 0;
            if (evaluating) {
                // The classes may be switched back and forth: "--ham a b --spam c --ham d" gives
                // a, b and d as ham and c as spam.
                current = spam ? &args.spamPaths : &args.hamPaths;
            } else if (args.command == "learn" && (args.learnAs == -1 || args.learnAs == spam)) {
                // Repeating the same class is accepted. Naming the other one afterwards is
                // refused, since a learn command teaches a single class.
                args.learnAs = spam;
            } else {
                error = arg + " does not fit here";
                return false;
            }
        } else if (arg == "--ext" && hasValue && args.command != "config") {
            // The increment steps over the value so that the loop does not take it for a path. The
            // message below uses argv[i] after that step, and so names the value and not the
            // option.
            if (!split_extensions(argv[++i], args.read.extensions)) {
                error = std::string("--ext takes extensions that begin with \".\", separated by commas (.eml,.txt), "
                                    "not ") + argv[i];
                return false;
            }
        } else if (arg == "--quiet" && args.command != "config") {
            // Takes effect at once and for the whole program, unlike the other options, which are
            // only noted in args.
            host::Progress::turn_off();
        } else if (arg == "--recursive" && args.command != "config") {
            args.read.recursive = true;
        } else if (arg == "--every" && hasValue && evaluating) {
            char* end = nullptr;
            const long every = std::strtol(argv[++i], &end, 10);
            // strtol stops at the first character that is not part of a number, so "3x" leaves end
            // at the x and is refused, and an empty value gives 0 and falls to the lower bound.
            // With N at 1 every message would be learned and none would be left to check.
            if (*end != '\0' || every < 2) {
                error = "--every needs a whole number of 2 or more";
                return false;
            }
            args.every = static_cast<std::size_t>(every);
        } else if (arg == "--verdict-status" && args.command == "check") {
            args.verdictStatus = true;
        } else if (arg == "--tsv" && args.command == "check") {
            args.tsv = true;
        } else if (arg == "--fresh" && evaluating) {
            args.fresh = true;
        } else if (arg == "--curve" && hasValue && evaluating) {
            args.curvePath = argv[++i];
        } else {
            error = "unknown option " + arg + " for " + args.command;
            return false;
        }
    }
    // Counted over all paths, because the standard input is used up by the first reading; a second
    // "-" would have nothing left to give.
    const auto standardInputs = std::count(args.paths.begin(), args.paths.end(), mail::kStandardInput);
    const bool standardInputInEvaluation =
        std::count(args.hamPaths.begin(), args.hamPaths.end(), mail::kStandardInput) +
            std::count(args.spamPaths.begin(), args.spamPaths.end(), mail::kStandardInput) > 0;
    // The first rule that is broken gives the message: "learn" alone is told of the missing --spam
    // or --ham, not of the missing paths. The last branch catches unknown command names, and main
    // relies on it when it picks the command to run.
    if (args.command == "learn" && args.learnAs == -1) error = "learn needs --spam or --ham";
    else if (standardInputs > 1) error = "- (the standard input) can be read only once";
    else if (standardInputInEvaluation)
        error = "evaluate takes the files of its two classes in turn, so not - (the standard input)";
    else if ((args.command == "learn" || args.command == "check") && args.paths.empty())
        error = args.command + " needs at least one message file, mbox file or folder";
    else if (args.command == "config" && !args.paths.empty()) error = "config takes no paths";
    else if (evaluating && (args.hamPaths.empty() || args.spamPaths.empty()))
        error = "evaluate needs both --ham and --spam paths";
    else if (args.command != "learn" && args.command != "check" && args.command != "config" && !evaluating)
        error = "unknown command " + args.command;
    return error.empty();
}

// Loads and starts the plug-in, runs the work, and stops it again.
int with_plugin(const std::function<void(PluginSession&)>& work) {
    // The status tells only whether the plug-in came up. When it did not, the work is never
    // called, so callers give the variables their work sets a starting value that holds for that
    // case. What goes wrong inside the work must come back through those variables.
    PluginSession session(host::executable_folder());
    std::string error;
    if (!session.load(error) || !session.start(error)) {
        say(error);
        return kPluginFailed;
    }
    work(session);
    session.stop();
    return kDone;
}

const char* verdict_word(bool spam) { return spam ? "spam" : "not spam"; }

// Whether standard output took everything written to it; said when not.
bool output_written() {
    // The flush comes first because output still in the buffer may fail only when it is pushed
    // out, as on a full disk. When the flush fails, && skips standard_output_failed, which is why
    // it is called again below before the reason is asked for.
    if (std::fflush(stdout) == 0 && !host::standard_output_failed()) return true;
    host::standard_output_failed();  // notes the reason of a failed flush
    say(host::standard_output_error());
    return false;
}

// The status of a command that read mail, once the plug-in is stopped: its
// failure to start first, then a failed standard output, then an
// interruption, then an unreadable input.
int mail_status(int pluginStatus, bool readAll, bool interrupted) {
    // Returned without a word, since with_plugin has already said why the plug-in did not start.
    if (pluginStatus != kDone) return pluginStatus;
    if (!output_written()) {
        // The interruption is still said here, as the returned status can tell only the failed
        // output.
        if (interrupted) say("stopped after the message at hand, the rest is not read");
        return kOutputFailed;
    }
    if (interrupted) {
        say("interrupted: stopped after the message at hand, the rest is not read");
        return host::kInterruptedStatus;
    }
    // Reached only when the whole run went through, so 1 means that all the readable mail was
    // handled but some input was not readable.
    return readAll ? kDone : kInputFailed;
}

// A fingerprint of a file's bytes (FNV-1a and the size); empty when it cannot be read.
std::string file_fingerprint(const std::string& path) {
    // A missing file gives the empty string, while a file of no bytes gives "0:" and the starting
    // hash. The two differ, so a database that learning creates counts as a change.
    std::FILE* file = veltrap::open_for_reading(path);
    if (file == nullptr) return {};
    std::uint64_t hash = 14695981039346656037ull, size = 0;
    char block[65536];
    // The hash takes each byte by xor and then multiplies, wrapping at 64 bits, which is well
    // defined for unsigned values. The cast to unsigned char matters: a byte of 0x80 or more held
    // in a signed char would be widened with its upper bits set and give another hash.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0; size += got)
        for (std::size_t i = 0; i < got; ++i) hash = (hash ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
    // fread gives 0 both at the end and on an error. Only ferror tells them apart, and without it
    // a file read halfway would pass as a shorter one.
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read ? std::to_string(size) + ":" + std::to_string(hash) : std::string();
}

// Whether a message names a recipient the plug-in learns: a To, CC or Bcc
// header holding an "@".
bool names_recipients(const mail::MailMessage& message) {
    // learn uses this to know whether an unchanged database is a sign of trouble: messages without
    // such a header give no reason to expect a change.
    for (const mail::HeaderField& field : mail::parse_header_fields(message.headers)) {
        const std::string& name = field.name;
        if ((veltrap::equal_nocase(name, "to") || veltrap::equal_nocase(name, "cc") || veltrap::equal_nocase(name, "bcc")) && field.value.find('@') != std::string::npos) return true;
    }
    return false;
}

// Learns and then looks at the database in two ways: the fingerprints taken before and after tell
// whether it changed at all, and LearnCheck counts the addresses that are not stored as taught.
// The results leave the work through the variables captured by reference, and become the exit
// status after the plug-in is stopped.
int learn(const Arguments& args) {
    const mail::MailFiles files = mail::list_mail(args.paths, args.read);
    bool readAll = host::report_listing(files);
    bool interrupted = false;
    bool unchanged = false;  // recipients were learned, yet the database is as it was
    std::uint64_t unstored = 0;  // addresses taught that the database does not hold as counted
    const int status = with_plugin([&](PluginSession& session) {
        const bool spam = args.learnAs == 1;
        const std::string database = session.data_folder() + veltrap::names::kDatabaseFile;
        // Must be taken before the first message is learned, as it is what the later fingerprint
        // is compared with.
        const std::string before = file_fingerprint(database);
        // What each message teaches, to be found in the database afterwards.
        std::optional<dbtool::LearnCheck> stored;
        // A database that cannot be read here leaves stored empty. Learning goes on all the same,
        // only without the count of unstored addresses, which then stays 0.
        try {
            stored.emplace(database, spam);
        } catch (const dbtool::ToolError&) {
        }
        bool taught = false;
        host::MailRunWith run("learning", files.totalBytes, [&](const mail::MailMessage& message) {
            if (stored) stored->teach(message.headers);
            session.learn(message.headers, spam);
            taught = taught || names_recipients(message);
        });
        interrupted = !run.read(files);
        run.progress().clear();
        readAll = readAll && !run.failed();
        // The file is read a second time only when some message named a recipient. If the database
        // was missing before and still is, both fingerprints are empty and equal, and it counts as
        // unchanged.
        unchanged = taught && file_fingerprint(database) == before;
        std::printf("learned %lu message%s as %s%s\n", static_cast<unsigned long>(run.messages()),
                    run.messages() == 1 ? "" : "s", verdict_word(spam),
                    unchanged ? ", but the database did not change (is it read-only?)" : "");
        try {
            // Not asked when nothing changed at all: the line above has already said so, and a
            // count of addresses would tell the same trouble twice.
            unstored = unchanged || !stored ? 0 : stored->unstored();
        } catch (const dbtool::ToolError& e) {
            say(std::string("cannot read the database to see what was stored: ") + e.what());
        }
        if (unstored > 0)
            std::printf("%lu address%s could not be stored (the database lacks what learning counted; is the disk "
                        "full?)\n",
                        static_cast<unsigned long>(unstored), unstored == 1 ? "" : "es");
    });
    // An unchanged database is passed on as if an input had failed, which gives status 1. Unstored
    // addresses give status 8 only when nothing else went wrong, so an interruption or a failed
    // output is told first.
    const int done = mail_status(status, readAll && !unchanged, interrupted);
    return done == kDone && unstored > 0 ? kNotStored : done;
}

// A field of a tab-separated line: no tab or line break can end it early.
std::string tsv_field(std::string text) {
    // The cast keeps UTF-8 intact: its bytes from 0x80 up are negative in a signed char and would
    // all become blanks. Each control byte is replaced by one blank, so "a", tab, "b" becomes "a
    // b" and the length stays the same.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    return text;
}

// Judges and prints each message as it is read, so the lines already printed stand when the run is
// interrupted. The counts are kept outside the work because the exit status needs them after the
// plug-in is stopped.
int check(const Arguments& args) {
    const mail::MailFiles files = mail::list_mail(args.paths, args.read);
    bool readAll = host::report_listing(files);
    bool interrupted = false;
    std::size_t checked = 0, spam = 0;
    const int status = with_plugin([&](PluginSession& session) {
        // The handler refers to run, the object it is being given to. That works because it is
        // called only from run.read, when run is fully made.
        host::MailRunWith run("checking", files.totalBytes, [&](const mail::MailMessage& message) {
            // The number handed to the plug-in is raised first, so messages count from 1 and
            // checked is right for the summary even after an early stop.
            const host::CheckResult result =
                session.check(static_cast<std::uint32_t>(++checked), mail::parse_header_fields(message.headers));
            spam += result.spam ? 1 : 0;
            run.progress().clear();  // the progress line goes before a line is printed
            // The addresses come from the database: bytes that could steer the terminal are shown as \xNN.
            const std::string reported = mail::printable(result.report);
            // Always four fields, an empty one when no address was reported. The words "(no
            // report)" and "(none)" are for the other form only, so a script never meets them as
            // an address.
            if (args.tsv) {
                std::printf("%s\t%.1f\t%s\t%s\n", verdict_word(result.spam), result.score,
                            tsv_field(message.source).c_str(), reported.c_str());
                return;
            }
            // Tells a plug-in that made no report from one that reported an empty list.
            const std::string report = !result.reported ? "(no report)" : reported.empty() ? "(none)" : reported;
            // The width of 8 is the length of "not spam", so "spam" gets four blanks after it and
            // the scores start in the same column.
            std::printf("%-8s  %.1f  %s  reported: %s\n", verdict_word(result.spam), result.score,
                        message.source.c_str(), report.c_str());
        });
        interrupted = !run.read(files);
        run.progress().clear();
        readAll = readAll && !run.failed();
        // With --tsv, stdout holds the lines of the messages alone.
        std::fprintf(args.tsv ? stderr : stdout, "checked %lu message%s: %lu spam, %lu not spam\n",
                     static_cast<unsigned long>(checked), checked == 1 ? "" : "s", static_cast<unsigned long>(spam),
                     static_cast<unsigned long>(checked - spam));
    });
    const int outcome = mail_status(status, readAll, interrupted);
    // The verdict is told only when all went well: with one spam message and one unreadable input
    // the status is 1, not 4. A mail filter that calls this must handle the other statuses too.
    return outcome == kDone && args.verdictStatus && spam > 0 ? kJudgedSpam : outcome;
}

int config() {
    // Starts as true so that a plug-in that did not start, whose work never ran, is told by its
    // own status and not as a missing dialog.
    bool shown = true;
    const int status = with_plugin([&](PluginSession& session) {
        shown = session.configure();
        if (shown)
            std::printf("settings of %s are kept in %s\n", session.settings().section().c_str(),
                        session.settings().path().c_str());
    });
    if (status != kDone || shown) return status;
    say("config: the plug-in's dialog could not be shown (is there a display?); the settings are unchanged");
    return kNoWindow;
}

// The address database set aside by evaluate --fresh, and put back when the
// evaluation cannot start after all.
class DatabaseSetAside {
public:
    // Only works out the two paths; nothing on disk changes before set_aside. There is no
    // destructor that restores anything, so a return that must undo the renaming has to call
    // put_back itself.
    explicit DatabaseSetAside(std::string database) : database_(std::move(database)), backup_(veltrap::names::backup_path(database_)) {}

    const std::string& database() const { return database_; }
    const std::string& backup() const { return backup_; }

    bool set_aside() {
        // moved_ records whether there is anything to undo, and put_back goes by it.
        moved_ = veltrap::place_new_file(veltrap::utf8_to_wide(database_).c_str(), veltrap::utf8_to_wide(backup_).c_str());
        return moved_;
    }

    // The backup goes back in place of whatever the plug-in made meanwhile;
    // false, said why, when it cannot.
    bool put_back() {
        // Nothing was moved, so nothing needs restoring. This counts as success, which lets
        // evaluate call put_back whether or not there was a database.
        if (!moved_) return true;
        moved_ = false;
        if (veltrap::replace_file(veltrap::utf8_to_wide(backup_).c_str(), veltrap::utf8_to_wide(database_).c_str())) return true;
        say("cannot put the old address database back: it is kept as " + backup_);
        return false;
    }

private:
    // Members are initialised in the order of their declaration, and the backup path is worked out
    // from database_, so database_ must stay first.
    std::string database_, backup_;
    bool moved_ = false;
};

// What the curve's file (which exists once reserved) is besides: the
// database or an input, compared as files, however the paths are spelt;
// empty when nothing.
std::string curve_clash(const std::string& curvePath, const DatabaseSetAside& database,
                        std::initializer_list<const mail::MailFiles*> inputs) {
    // The text returned goes straight into the message "would overwrite ...", so it is either a
    // path or a phrase that reads well there. The backup is not compared here; evaluate looks for
    // it after this call.
    if (veltrap::same_file(curvePath, database.database())) return database.database();
    const std::string newFile = veltrap::names::new_file_path(database.database());
    if (veltrap::same_file(curvePath, newFile)) return newFile;
    for (const mail::MailFiles* files : inputs)
        for (const mail::MailFile& file : files->files)
            if (veltrap::same_file(curvePath, file.path)) return "the input " + file.path;
    return {};
}

// Goes from checks that change nothing to steps that are ever harder to undo: list the inputs,
// reserve the curve, load the plug-in, set the database aside, start the plug-in, begin the curve.
// Each refusal undoes only what came before it, so a new step must be placed with its undoing in
// mind.
int evaluate(const Arguments& args) {
    // Nothing is touched before every input is known to be there.
    const mail::MailFiles ham = mail::list_mail(args.hamPaths, args.read);
    const mail::MailFiles spam = mail::list_mail(args.spamPaths, args.read);
    // Kept in a variable so that the problems of both classes are said before giving up. Inside
    // the condition below, || would skip the second report as soon as the first one failed.
    const bool hamListed = host::report_listing(ham);
    if (!host::report_listing(spam) || !hamListed) {
        say("evaluate: nothing done, the address database is unchanged");
        return kInputFailed;
    }
    DatabaseSetAside database(veltrap::names::plugins_folder(host::executable_folder()) + veltrap::names::kDatabaseFile);
    const bool databaseThere = veltrap::path_kind(database.database()) != veltrap::PathKind::missing;
    if (databaseThere && !args.fresh) {
        say("evaluate learns from scratch, but " + database.database() +
            " already exists; give --fresh to set it aside first");
        return kUsage;
    }
    // A backup is never replaced: it may be the user's only copy.
    if (databaseThere && veltrap::path_kind(database.backup()) != veltrap::PathKind::missing) {
        say("evaluate --fresh keeps the address database as " + database.backup() +
            ", but that file already exists (an earlier --fresh may have kept the real one there); "
            "move it away first; nothing done");
        return kUsage;
    }
    // The curve's file is held from here on but changed only once the
    // evaluation starts: every refusal below leaves it as it was (or takes
    // away the file that reserving it made).
    host::EvaluationCurve curve;
    std::string error;
    if (!args.curvePath.empty()) {
        // Comes before the database is touched, so a curve that cannot be written costs the user
        // nothing.
        if (!curve.reserve(args.curvePath, error)) {
            say(error + "; nothing done, the address database is unchanged");
            return kCurveFailed;
        }
        std::string clash = curve_clash(args.curvePath, database, {&ham, &spam});
        // The backup was not there a moment ago: a curve file there now is
        // the one just made at the backup's path, under another spelling.
        if (clash.empty() && databaseThere && veltrap::path_kind(database.backup()) != veltrap::PathKind::missing)
            clash = database.backup();
        // Reserving cut nothing: another database is still whole.
        if (clash.empty() && veltrap::file_begins_with(args.curvePath, veltrap::szDBHeader))
            clash = "a file that holds an address database";
        if (!clash.empty()) {
            say("--curve " + args.curvePath + " would overwrite " + clash +
                "; give the curve a file of its own; nothing done");
            return kUsage;
        }
    }
    PluginSession session(host::executable_folder());
    // Loading comes before the renaming, so a plug-in that is missing or cannot be loaded leaves
    // the database where it is.
    if (!session.load(error)) {
        say(error + "; nothing done, the address database is unchanged");
        return kPluginFailed;
    }
    if (databaseThere) {
        // Done between load and start, so that the plug-in starts without the old database and
        // learns from scratch.
        if (!database.set_aside()) {
            say("cannot rename " + database.database() + " to " + database.backup() + "; nothing done");
            return kInputFailed;
        }
    }
    if (!session.start(error)) {
        say(error);
        // put_back says its own failure, so the reassuring line is printed only when the old
        // database is really back.
        if (database.put_back()) say("evaluate: nothing done, the address database is unchanged");
        return kPluginFailed;
    }
    if (!args.curvePath.empty() && !curve.begin(error)) {
        // The plug-in is stopped first, because put_back replaces the database in the folder where
        // the plug-in keeps its files.
        session.stop();
        say(error + (database.put_back() ? "; nothing done, the address database is unchanged" : "; nothing done"));
        return kCurveFailed;
    }
    // From here on the evaluation counts as started: no later path puts the backup back, and the
    // database that the evaluation leads to stays in its place.
    if (databaseThere) say("note: the old address database is kept as " + database.backup());
    // A null pointer tells host::evaluate that no curve is wanted; the curve object exists either
    // way.
    host::EvaluationCurve* const drawn = args.curvePath.empty() ? nullptr : &curve;
    const host::EvaluationResult result = host::evaluate(session, ham, spam, args.every, drawn);
    std::fputs(host::format_evaluation(result).c_str(), stdout);
    bool curveWritten = true;
    // Also done after an interruption, so the curve then holds the checks made until then. A
    // failure here does not stop the command, as the table has already been printed.
    if (drawn != nullptr && !curve.finish(result, error)) {
        say(error);
        curveWritten = false;
    }
    session.stop();
    const int outcome = mail_status(kDone, !result.failed, result.interrupted);
    // A curve that was not written is told only when nothing else failed; its message has been
    // said in either case.
    return outcome == kDone && !curveWritten ? kCurveFailed : outcome;
}

}  // namespace

int main(int argc, char** argv) {
    // Made before argv is first read, as it is handed argc and argv, and kept until main returns,
    // so it is in force for everything that is printed.
    const host::Utf8Session utf8(argc, argv);
    if (argc < 2) {
        // Here the usage is an error message and goes to stderr with status 2. Asked for with
        // help, the same text goes to stdout with status 0.
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const std::string command = argv[1];
    if (command == "help" || command == "--help" || command == "-h" || command == "/?") {
        std::fputs(kUsageText, stdout);
        return kDone;
    }
    if (command == "--version") {
        std::puts("veltrap-host " VELTRAP_VERSION_TEXT);
        return kDone;
    }
    Arguments args;
    std::string error;
    if (!parse(argc, argv, args, error)) {
        say(error);
        say("run \"veltrap-host help\" for the usage");
        return kUsage;
    }
    // Set only once the command line is accepted. Until then Ctrl-C ends the program at once;
    // afterwards the first one lets the command finish the message at hand.
    host::catch_interrupts();
    // parse has let through only these four commands, so the last branch can be evaluate alone.
    const int status = args.command == "learn"   ? learn(args)
                       : args.command == "check" ? check(args)
                       : args.command == "config" ? config()
                                                  : evaluate(args);
    // Covers the ways out that do not go through the output check in mail_status, such as config
    // or a plug-in that did not start. A status of kOutputFailed has had its message already, and
    // is left out so that it is not said twice.
    if (status != kOutputFailed && !output_written()) return kOutputFailed;
    return status;
}
