// veltrap-db run from a host's folder under Program Files (or another folder
// Windows redirects), with the user's VirtualStore in a folder of the test
// (LOCALAPPDATA): which of the two databases it reads and changes, what it
// says about them, and what `where` lists. Wine redirects nothing, so the
// copy is made by hand where Windows would keep it.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "process.h"

namespace {

const std::string kTool = "veltrap-db.exe";

// An empty string stands for a folder that Windows could not name. The redirection test below
// asserts that its roots are not empty before it builds a path on them.
std::string shell_folder(int csidl) {
    char folder[MAX_PATH];
    return SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) == S_OK ? folder : "";
}

// Makes the folder and every folder above it.
void make_folders(const std::string& path) {
    // The search starts at index 3, past "C:\", so the drive itself is not taken for a folder to
    // make: for "C:\a\b" the loop makes "C:\a" and the last call "C:\a\b". With a backslash at the
    // end the loop has already made the whole path, and the last call meets a folder that is
    // there, as it does for Program Files.
    for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        test::make_folder(path.substr(0, at));
    test::make_folder(path);
}

// A missing file reads as "<missing>" and not as an empty one, so a test can expect absence with a
// plain comparison, and a failure shows which of the two it was.
std::string bytes_of(const std::string& path) { return test::read_file(path).value_or("<missing>"); }

// Drops the carriage returns from what a program printed, so the expected texts can end their
// lines with \n alone.
std::string text(const std::string& printed) { return test::without_cr(printed); }

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Builds a whole database file: the count in the header is taken from the list, so it agrees with
// the records. Each address is counted good 0 and bad 2 times, which is why a listing of the bad
// ones shows them all.
std::string db_of(const std::vector<std::string>& addresses) {
    std::string bytes = test::db_header(static_cast<std::uint32_t>(addresses.size()));
    for (const std::string& address : addresses) bytes += test::db_record(address, 0, 2, 1167833109, 1167833109);
    return bytes;
}

// Two databases that share the address the tests remove.
const std::string kDbA = db_of({"shared@example.com", "only-a@example.com"});
// Three records against the two of kDbA: the count a run prints is enough to tell which database
// it read.
const std::string kDbB = db_of({"shared@example.com", "only-b@example.com", "more-b@example.com"});
// What remove must leave: the bytes of a database built without the address, with the remaining
// records in their order and the header's count lowered, here from 2 to 1.
const std::string kDbAWithoutShared = db_of({"only-a@example.com"});
const std::string kDbBWithoutShared = db_of({"only-b@example.com", "more-b@example.com"});

// A host folder named after this test program below root, with veltrap-db
// beside where the host's program file would be, and its plugins folder;
// the VirtualStore copy of that plugins folder lies in the test's own
// LOCALAPPDATA, made only on demand.
class Layout {
public:
    // The copy's path is the host's without its drive, set below VirtualStore: "C:\Program
    // Files\x\" becomes "<LOCALAPPDATA>\VirtualStore\Program Files\x\plugins\". substr(2) cuts the
    // "C:" and keeps the backslash that joins the two parts.
    explicit Layout(const std::string& root)
        : host_(root + "\\veltrap-virtual-store-tests\\"),
          localAppData_(test::exe_folder() + "local-app-data"),
          copy_(localAppData_ + "\\VirtualStore" + host_.substr(2) + "plugins\\") {
        // Files left by a run that was broken off would pass for part of the layout, so both trees
        // go before anything is made.
        clean();
        make_folders(real());
        // The tool is copied in because the plugins folder it works on follows from where it lies;
        // started from the test's own folder it would look elsewhere.
        test::write_file(host_ + kTool, bytes_of(test::exe_folder() + kTool));
        test::set_environment("LOCALAPPDATA", localAppData_);
    }
    // Runs also when an ASSERT leaves the test early, so the folder below Program Files does not
    // outlast its test.
    ~Layout() {
        clean();
        test::set_environment("LOCALAPPDATA", "");
    }

    std::string real() const { return host_ + "plugins\\"; }
    std::string copy() const { return copy_; }
    // Apart from the constructor because a copy folder that is missing and one that is there but
    // empty are different cases: the tool's messages and the place where create writes depend on
    // it.
    void make_copy() const { make_folders(copy_); }

    // Runs the veltrap-db beside the host, spelt as exe names it (by default
    // as the folder was made).
    test::ProcessResult tool(const std::vector<std::string>& args, const std::string& exe = "") const {
        return test::run_program(exe.empty() ? host_ + kTool : exe, args, test::exe_folder());
    }

private:
    void clean() const {
        // host_ ends in a backslash, which is cut off to name the folder itself. The root above it
        // stays, as it may be Program Files or the Windows folder.
        test::remove_tree(host_.substr(0, host_.size() - 1));
        test::remove_tree(localAppData_);
    }

    // The order matters: members are initialised as declared here, and copy_ is put together from
    // the other two.
    std::string host_, localAppData_, copy_;
};

std::string program_files() { return shell_folder(CSIDL_PROGRAM_FILES); }

// The databases laid out before a run (nullptr: none there), and whether
// the copy's folder is there.
struct Start {
    const char* name;
    // Points at one of the database constants above and owns nothing. nullptr means no file at
    // all, which is not the same as a database without records.
    const std::string* real;
    const std::string* copy;
    // Must be true wherever copy is set, since lay_out makes the folder for this flag and not for
    // the database.
    bool copyFolder;
};

// The Layout has made the plugins folder already; the copy's folder has to be made before its
// database is written.
void lay_out(const Layout& layout, const Start& start) {
    if (start.real != nullptr) test::write_file(layout.real() + veltrap::names::kDatabaseFile, *start.real);
    if (start.copyFolder) layout.make_copy();
    if (start.copy != nullptr) test::write_file(layout.copy() + veltrap::names::kDatabaseFile, *start.copy);
}

TEST(VirtualStore, TheToolReadsAndChangesTheDatabaseThePluginUsesAndSaysWhich) {
    struct Case {
        Start start;
        // The copy is used as soon as it holds a database, even one equal to the other. The
        // warning needs both databases, and a difference between them.
        bool usesCopy;
        bool warns;
    };
    const Case cases[] = {
        {{"no copy of the folder", &kDbA, nullptr, false}, false, false},
        {{"a copy of the folder without a database", &kDbA, nullptr, true}, false, false},
        {{"a database in the copy alone", nullptr, &kDbB, true}, true, false},
        {{"the same database in both", &kDbA, &kDbA, true}, true, false},
        {{"different databases in both", &kDbA, &kDbB, true}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.name);
        // A new Layout for each case, so the changes and backups of one do not reach the next.
        const Layout layout(program_files());
        lay_out(layout, c.start);
        const std::string realDb = layout.real() + veltrap::names::kDatabaseFile, copyDb = layout.copy() + veltrap::names::kDatabaseFile;
        const std::string used = c.usesCopy ? copyDb : realDb;
        // The pointer followed here is set in each row of the table: a row that uses the copy has
        // one, and the others have a real database. A new row must keep to this.
        const std::string& usedBytes = c.usesCopy ? *c.start.copy : *c.start.real;

        const auto verify = layout.tool({"verify"});
        EXPECT_EQ(verify.exitCode, 0) << verify.errors;
        // Without a folder in VirtualStore there is nothing to tell apart, and the output must
        // begin with the database's own line.
        std::string firstLine;
        if (c.start.copyFolder)
            firstLine = c.usesCopy ? "Data folder: " + layout.copy() + " (the VirtualStore copy of " + layout.real() +
                                         ", which a host run without administrator rights uses)\n"
                                   : "Data folder: " + layout.real() + " (its VirtualStore copy " + layout.copy() +
                                         " holds no database)\n";
        // The count goes by the bytes and not by the place: with the same database in both folders
        // the copy is used, yet 2 records are expected.
        EXPECT_EQ(text(verify.output), firstLine + used + ": sound, " +
                                           std::to_string(usedBytes == kDbA ? 2 : 3) + " records in " +
                                           std::to_string(usedBytes.size()) + " bytes\n");
        const std::string warning = "warning: the plug-in's folder holds two databases that differ: " + copyDb +
                                    " (in VirtualStore, which a host run without administrator rights reads and "
                                    "writes) and " + realDb + " (which only a host run as administrator reads)";
        // Compared with the flag and not just looked for, so a warning where none is due fails as
        // well.
        EXPECT_EQ(contains(verify.errors, warning), c.warns) << verify.errors;

        // A change goes to the database used, and leaves the other as it was.
        const auto remove = layout.tool({"remove", "shared@example.com"});
        EXPECT_EQ(remove.exitCode, 0) << remove.errors;
        EXPECT_EQ(contains(remove.errors, warning), c.warns) << remove.errors;
        EXPECT_EQ(bytes_of(used), usedBytes == kDbA ? kDbAWithoutShared : kDbBWithoutShared);
        // The backup holds the bytes from before the removal, which also shows that verify, run
        // first, changed nothing.
        EXPECT_EQ(bytes_of(used + ".bak"), usedBytes);
        const std::string other = c.usesCopy ? realDb : copyDb;
        const std::string* otherBytes = c.usesCopy ? c.start.real : c.start.copy;
        // Where the case laid out no second database, the run must not have made one.
        EXPECT_EQ(bytes_of(other), otherBytes != nullptr ? *otherBytes : "<missing>");
        EXPECT_FALSE(test::path_exists(other + ".bak"));
    }
}

TEST(VirtualStore, AListingSaysTheFolderFirstAndACsvListingKeepsItsColumns) {
    const Layout layout(program_files());
    lay_out(layout, {"", nullptr, &kDbB, true});
    const std::string firstLine = "Data folder: " + layout.copy() + " (the VirtualStore copy of " + layout.real() +
                                  ", which a host run without administrator rights uses)";
    const auto list = layout.tool({"list", "--bad"});
    ASSERT_EQ(list.exitCode, 0) << list.errors;
    // The 7 is the length of "\nclass ": the folder's line must be followed at once by the table's
    // heading.
    EXPECT_EQ(text(list.output).substr(0, firstLine.size() + 7), firstLine + "\nclass ");
    EXPECT_TRUE(contains(text(list.output), "3 of 3 records\n")) << list.output;
    // The CSV stays what import reads: the folder goes to standard error.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"dump"}, {"list", "--csv", "-"}}) {
        const auto csv = layout.tool(args);
        ASSERT_EQ(csv.exitCode, 0) << csv.errors;
        // rfind from position 0 finds the text at the very start or not at all, so a folder line
        // before the column names would fail here.
        EXPECT_EQ(text(csv.output).rfind("Address;Counter good;Counter bad;Last good;Last bad\n", 0), 0u)
            << csv.output;
        EXPECT_TRUE(contains(csv.errors, firstLine)) << csv.errors;
    }
}

TEST(VirtualStore, OnlyAFolderThatWindowsRedirectsHasACopy) {
    // Different databases in the plugins folder and where its copy would be.
    struct Case {
        const char* name;
        std::string root;
        bool redirected;
        bool lowerCase = false;  // the tool started by its path in lower case
    };
    const std::string programFiles = program_files();
    const Case cases[] = {
        {"Program Files", programFiles, true},
        {"Program Files spelt in lower case", programFiles, true, true},
        {"the Windows folder", shell_folder(CSIDL_WINDOWS), true},
        {"ProgramData", shell_folder(CSIDL_COMMON_APPDATA), true},
        {"a folder whose name begins like Program Files", programFiles + "-lookalike", false},
        {"a folder of the user's", test::exe_folder().substr(0, test::exe_folder().size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.root.empty());
        if (!c.redirected) make_folders(c.root);
        {
            // The inner block ends the Layout, and so its clean-up, before the made-up root is
            // removed below.
            const Layout layout(c.root);
            lay_out(layout, {"", &kDbA, &kDbB, true});
            std::string exe = c.root + "\\veltrap-virtual-store-tests\\" + kTool;
            // Windows paths ignore case, so the tool must know the redirected folder however its
            // own path is spelt. What is checked afterwards is file contents and a line without a
            // path, so the spelling of printed paths does not matter.
            if (c.lowerCase) CharLowerA(&exe[0]);
            const auto remove = layout.tool({"remove", "shared@example.com"}, exe);
            EXPECT_EQ(remove.exitCode, 0) << remove.errors;
            // One removal shows the choice from both sides: under a redirected root the copy loses
            // the shared address and the plugins folder keeps kDbA; elsewhere it is the other way
            // round.
            EXPECT_EQ(bytes_of(layout.copy() + veltrap::names::kDatabaseFile), c.redirected ? kDbBWithoutShared : kDbB);
            EXPECT_EQ(bytes_of(layout.real() + veltrap::names::kDatabaseFile), c.redirected ? kDbA : kDbAWithoutShared);
            const auto where = layout.tool({"where"}, exe);
            EXPECT_EQ(contains(text(where.output), "VirtualStore copy: none (the folder is not under one that "
                                                   "Windows redirects)\n"),
                      !c.redirected)
                << where.output;
        }
        // Of the roots, this is the one the test made up itself; the others are folders that were
        // there before and must stay.
        if (c.root == programFiles + "-lookalike") test::remove_tree(c.root);
    }
}

TEST(VirtualStore, CreateMakesTheDatabaseWhereTheHostWouldFirstWriteIt) {
    for (const bool copyFolder : {false, true}) {
        SCOPED_TRACE(copyFolder ? "the copy's folder is there" : "no copy");
        const Layout layout(program_files());
        if (copyFolder) layout.make_copy();
        const auto create = layout.tool({"create"});
        ASSERT_EQ(create.exitCode, 0) << create.errors;
        // The folder alone decides here, with no database in it. For reading it is different: an
        // empty copy folder leaves the database in the plugins folder in use.
        const std::string made = (copyFolder ? layout.copy() : layout.real()) + veltrap::names::kDatabaseFile;
        EXPECT_EQ(text(create.output), made + ": an empty database, as the plug-in creates it\n");
        EXPECT_EQ(bytes_of(made), test::db_header(0));
        EXPECT_FALSE(test::path_exists((copyFolder ? layout.real() : layout.copy()) + veltrap::names::kDatabaseFile));
    }
}

TEST(VirtualStore, WhereListsBothFoldersTheirFilesAndWhatTheHostReads) {
    const Layout layout(program_files());
    lay_out(layout, {"", &kDbA, &kDbB, true});
    // The ignore list lies in the plugins folder alone and the log in the copy alone, so each must
    // be listed under its own folder. Their sizes are those expected below: 19 characters and a
    // line end make 21 bytes, and 28 + 2 + 4 + 2 make 36.
    test::write_file(layout.real() + veltrap::names::kIgnoreFile, "ignored@example.com\r\n");
    test::write_file(layout.copy() + veltrap::names::kLogFile, "Veltrapaddresswarden started\r\n----\r\n");
    const auto where = layout.tool({"where"});
    ASSERT_EQ(where.exitCode, 0) << where.errors;
    EXPECT_EQ(layout.tool({"--db", layout.real() + veltrap::names::kDatabaseFile, "where"}).exitCode, 2)
        << "where names its own folders";
    // The host's files are chosen one by one: the database comes from the copy, but the ignore
    // list from the plugins folder, because the copy has none.
    EXPECT_EQ(text(where.output),
              "Plugins folder: " + layout.real() + "\n"
              "  veltrap.dat             " + std::to_string(kDbA.size()) + " bytes\n"
              "  veltrap_ignore.txt      21 bytes\n"
              "VirtualStore copy: " + layout.copy() + "\n"
              "  veltrap.dat             " + std::to_string(kDbB.size()) + " bytes\n"
              "  veltrap_log.txt         36 bytes\n"
              "The two databases differ.\n"
              "A host run without administrator rights reads\n"
              "  the database     " + layout.copy() + "veltrap.dat\n"
              "  the ignore list  " + layout.real() + "veltrap_ignore.txt\n"
              "A host run as administrator reads the plugins folder's files.\n");

    // explain takes that same ignore list, beside the other database.
    const std::string message = test::exe_folder() + "message.eml";
    test::write_file(message, "To: ignored@example.com\r\n\r\n");
    const auto explain = layout.tool({"explain", message});
    EXPECT_TRUE(contains(text(explain.output), "database " + layout.copy() + "veltrap.dat (3 records), ignore list " +
                                                   layout.real() + "veltrap_ignore.txt\n"))
        << explain.output << explain.errors;

    // The copy loses its files but keeps its folder: where must still name it, say that it is
    // empty, and turn to the plugins folder for the database.
    test::remove_tree(layout.copy() + veltrap::names::kDatabaseFile);
    test::remove_tree(layout.copy() + veltrap::names::kLogFile);
    const auto empty = layout.tool({"where"});
    EXPECT_TRUE(contains(text(empty.output), "VirtualStore copy: " + layout.copy() +
                                                 "\n  (none of the plug-in's files)\n"
                                                 "A host run without administrator rights reads\n"
                                                 "  the database     " + layout.real() + "veltrap.dat\n"))
        << empty.output;
}

// Wine never virtualises a program, so the manifest is read: without a
// requested execution level Windows would virtualise the 32-bit tool run
// without administrator rights, and its own reads and writes of the plugins
// folder would land in the copy unasked.
TEST(VirtualStore, TheToolsManifestAsksToRunUnvirtualised) {
    const std::string exe = test::exe_folder() + kTool;
    // Mapped as data, the program is not run and its resources can still be read.
    const HMODULE image =
        LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    const HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    const char* const bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    // A resource has no terminating zero, so its size is passed along. The string is a copy of its
    // own, which it must be before FreeLibrary takes the mapped bytes away.
    const std::string manifest(bytes, SizeofResource(image, found));
    FreeLibrary(image);
    // A literal search, not an XML parse: another order of the attributes or other quotes would
    // fail here though they mean the same.
    EXPECT_TRUE(contains(manifest, "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>")) << manifest;
    EXPECT_TRUE(contains(manifest, ">UTF-8</activeCodePage>")) << manifest;
}

}  // namespace
