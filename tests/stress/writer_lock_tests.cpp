// The database's writer lock, held here as the plug-in holds it to learn,
// against veltrap-db run as a process: every spelling of a path names one
// lock, a writer holding the lock file beside the database makes the tool
// wait, no named object or account that cannot write the database stops a
// writer, and an import reads its input before it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbtool_fixture.h"
#include "platform/lock_acl.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/lock_file_security.h"
#else
#include <unistd.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace {

using namespace dbtool_test;

TEST_F(DbTool, AnImportReadsAllItsInputBeforeItWaitsForTheWriterLock) {
    // Held here as the plug-in holds it to learn. The import input, which may be
    // typed or come down a slow pipe, is read and checked whole before the tool
    // waits for the lock: a bad line is refused at once, not after the wait.
    const std::string old = given(db_of({kFour[0]}));
    const std::string csv = test::data_file("bad.csv");
    test::write_file(csv, csv_line(kFour[1]) + "\nnot an export line\n");
    {
        const veltrap::WriterLock learning(db_path().c_str());
        ASSERT_TRUE(learning.held());
        const auto fromFile = veltrap_db({"import", csv});
        EXPECT_EQ(fromFile.exitCode, kBadImport) << fromFile.errors;
        const auto fromInput = test::run_program_with_input(test::exe_folder() + kToolName,
                                                            {"--db", db_path(), "import", "-"}, test::exe_folder(), csv);
        EXPECT_EQ(fromInput.exitCode, kBadImport) << fromInput.errors;
        EXPECT_TRUE(contains(fromInput.errors, "line 2: ")) << fromInput.errors;
        // Sound input: only now does the tool wait, and give up as the plug-in would.
        test::write_file(csv, csv_line(kFour[1]) + "\n");
        const auto locked = test::run_program_with_input(test::exe_folder() + kToolName,
                                                         {"--db", db_path(), "import", "-"}, test::exe_folder(), csv);
        EXPECT_EQ(locked.exitCode, kWriteFailed);
        EXPECT_TRUE(contains(locked.errors, "is being written by another program")) << locked.errors;
    }
    expect_unchanged(old);
}

// Two threads of one process take turns too: the second waits for the lock
// the first holds, and goes without it once its wait is over.
TEST_F(DbTool, TwoThreadsOfOneProcessTakeTurnsWithTheLock) {
    given(db_of(kFour));
    const veltrap::WriterLock first(db_path().c_str());
    ASSERT_TRUE(first.held());
    bool secondHeld = true;
    std::thread([&] { secondHeld = veltrap::WriterLock(db_path().c_str()).held(); }).join();
    EXPECT_FALSE(secondHeld) << "a thread of the same process took the lock another holds";
}

#if defined(_WIN32)
// A database whose own name is no 8.3 name gets a short name the system
// makes up; a writer given that name waits for the lock held under the long one.
TEST_F(DbTool, TheShortNameOfTheDatabaseFileNamesItsWriterLock) {
    const std::string path = test::data_file("veltrap database of mine.dat");
    test::write_file(path, db_of(kFour));
    const veltrap::WriterLock learning(path.c_str());
    ASSERT_TRUE(learning.held());
    char shortPath[MAX_PATH];
    const DWORD shortLength = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
    ASSERT_TRUE(shortLength > 0 && shortLength < sizeof shortPath);
    const std::string spelt = shortPath;
    ASSERT_EQ(spelt.find("database of mine"), std::string::npos) << "the file got no short name: " << spelt;
    const auto run = run_tool({"--db", spelt, "remove", kFour[0].address});
    EXPECT_EQ(run.exitCode, kWriteFailed) << run.errors;
    EXPECT_TRUE(contains(run.errors, "is being written by another program")) << run.errors;
    EXPECT_EQ(bytes_of(path), db_of(kFour));
}

TEST_F(DbTool, EverySpellingOfTheDatabasePathNamesOneWriterLock) {
    // Held here under the full path, as the plug-in holds it; taken twice so
    // that the second hold comes from the name kept after the first.
    const std::string old = given(db_of(kFour));
    { const veltrap::WriterLock first(db_path().c_str()); }
    const veltrap::WriterLock learning(db_path().c_str());
    ASSERT_TRUE(learning.held());

    char shortPath[MAX_PATH];
    const DWORD shortLength = GetShortPathNameA(db_path().c_str(), shortPath, sizeof shortPath);
    ASSERT_TRUE(shortLength > 0 && shortLength < sizeof shortPath);
    std::string upper = db_path(), slashes = db_path();
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    const std::string spellings[] = {upper, slashes, "plugins\\veltrap.dat", ".\\plugins\\..\\plugins\\veltrap.dat",
                                     shortPath};
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        const auto run = run_tool({"--db", spelling, "remove", kFour[0].address});
        EXPECT_EQ(run.exitCode, kWriteFailed) << run.errors;
        EXPECT_TRUE(contains(run.errors, "is being written by another program")) << run.errors;
    }
    expect_unchanged(old);
}

// A name that a named object standing for the database's writer lock would
// have (the global namespace, "veltrap-db-" and a hash of the long full path
// in capitals), which any account can take first.
std::string writer_mutex_name(const std::string& path) {
    char full[MAX_PATH], longForm[MAX_PATH];
    EXPECT_GT(GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr), 0u);
    EXPECT_GT(GetLongPathNameA(full, longForm, MAX_PATH), 0u) << full;
    std::uint64_t hash = 14695981039346656037ull;
    for (const char* c = longForm; *c != '\0'; ++c)
        hash = (hash ^ static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(*c)))) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("Global\\veltrap-db-") + hex;
}

// A writer of another process, session or user holds the lock: the file
// beside the database, veltrap.dat.lock, which every writer of the database
// opens, whatever its session, open for writing and not shared for writing.
// The tool waits for it and gives up with nothing changed, and goes through
// once it is closed. A program that merely reads the lock file, sharing it,
// stops no writer.
TEST_F(DbTool, TheToolTakesTurnsWithAWriterHoldingTheLockFile) {
    const std::string old = given(db_of(kFour));
    { const veltrap::WriterLock first(db_path().c_str()); }  // makes the lock file
    const std::string lockFile = db_path() + ".lock";
    const HANDLE reader = CreateFileA(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "no lock file beside the database";
    const HANDLE other = CreateFileA(lockFile.c_str(), FILE_WRITE_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << "a reader of the lock file keeps a writer out";
    const auto locked = veltrap_db({"remove", kFour[0].address});
    EXPECT_EQ(locked.exitCode, kWriteFailed) << locked.errors;
    EXPECT_TRUE(contains(locked.errors, "is being written by another program")) << locked.errors;
    expect_unchanged(old);

    CloseHandle(other);
    const auto released = veltrap_db({"remove", kFour[0].address});
    CloseHandle(reader);
    EXPECT_EQ(released.exitCode, kOk) << released.errors;
    expect_rewritten(old, {kFour[1], kFour[2], kFour[3]});
}

// No named object stands for the lock: an account that takes such a name
// stops neither the tool nor learning.
TEST_F(DbTool, ANamedObjectHeldByAnotherAccountStopsNoWriter) {
    const std::string old = given(db_of(kFour));
    const std::string name = writer_mutex_name(db_path());
    const HANDLE squatter = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(squatter, nullptr);
    const auto run = veltrap_db({"remove", kFour[3].address});
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    expect_rewritten(old, {kFour[0], kFour[1], kFour[2]});
    expect_plugin_reads({kFour[0], kFour[1], kFour[2]});
    CloseHandle(squatter);
}
#else
// A child of another identity (nobody) that takes the writer lock of path
// and keeps what it got until release is called.
class Stranger {
public:
    explicit Stranger(const std::string& path) {
        EXPECT_EQ(pipe(ready_), 0);
        EXPECT_EQ(pipe(release_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            const veltrap::WriterLock lock(path.c_str());
            const char held = lock.held() ? 'y' : 'n';
            char go;
            if (write(ready_[1], &held, 1) != 1 || read(release_[0], &go, 1) != 1) _exit(3);
            _exit(0);
        }
        if (read(ready_[0], &held_, 1) != 1) held_ = '?';
    }
    ~Stranger() {
        if (write(release_[1], "x", 1) != 1) kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
    }
    bool holds() const { return held_ == 'y'; }

private:
    int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
    pid_t pid_ = -1;
    char held_ = '?';
};

// Natively the lock file lies beside the database, where an account that
// cannot write there cannot make it first, and carries the database's
// permissions, so that an account that cannot write the database cannot
// open it for writing, which the write lock needs. Such an account stops no
// writer, before the lock file is there or after. Run as root, the test
// lets a child of another identity try.
TEST_F(DbTool, AnAccountThatCannotWriteTheDatabaseCannotHoldTheLock) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    const std::string old = given(db_of(kFour));
    ASSERT_EQ(chmod(db_path().c_str(), 0644), 0);
    {
        const Stranger first(db_path());
        EXPECT_FALSE(first.holds()) << "an account that cannot write the data folder holds the lock";
        const auto run = veltrap_db({"remove", kFour[0].address});
        EXPECT_EQ(run.exitCode, kOk) << run.errors;
    }
    const Stranger later(db_path());  // the lock file is there now
    EXPECT_FALSE(later.holds()) << "an account that cannot write the database holds its lock";
    const auto run = veltrap_db({"remove", kFour[1].address});
    EXPECT_EQ(run.exitCode, kOk) << run.errors;
    EXPECT_EQ(bytes_of(db_path()), db_of({kFour[2], kFour[3]}));
}
#endif

#if defined(_WIN32)
// The plug-in names the lock in the host's ANSI code page, the tool in
// UTF-8: for a path outside ASCII the two must still name one lock.
TEST_F(DbTool, APathOutsideAsciiNamesOneWriterLockInEveryCodePage) {
    char ansi[16];
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"J\u00f6rg", -1, ansi, sizeof ansi, nullptr, &lossy);
    if (length == 0 || lossy) GTEST_SKIP() << "this ANSI code page has no o with diaeresis";
    const std::string ansiDb = test::data_file(ansi) + "\\veltrap.dat";
    ASSERT_TRUE(CreateDirectoryA(test::data_file(ansi).c_str(), nullptr));
    const std::string old = db_of(kFour);
    test::write_file(ansiDb, old);

    const veltrap::WriterLock learning(ansiDb.c_str());
    ASSERT_TRUE(learning.held());
    // As the plug-in spells it, and in capitals, the O with diaeresis too.
    for (const char* spelling : {"J\xc3\xb6rg\\veltrap.dat", "J\xc3\x96RG\\VELTRAP.DAT"}) {
        SCOPED_TRACE(spelling);
        const auto run = run_tool({"--db", test::data_file(spelling), "remove", kFour[0].address});
        EXPECT_EQ(run.exitCode, kWriteFailed) << run.output << run.errors;
        EXPECT_TRUE(contains(run.errors, "is being written by another program")) << run.errors;
    }
    EXPECT_EQ(bytes_of(ansiDb), old);
}

// ---- the lock file's permission list ---------------------------------------

// A permission list's entries, one "type flags mask SID" line each, in order.
std::vector<std::string> entries_of(const ACL* dacl) {
    std::vector<std::string> lines;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return {"unreadable entry"};
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);  // a deny entry has the same layout
        char* sid = nullptr;
        ConvertSidToStringSidA(const_cast<DWORD*>(&allowed->SidStart), &sid);
        char line[160];
        std::snprintf(line, sizeof line, "%s %02x %08lx %s", header->AceType == ACCESS_DENIED_ACE_TYPE ? "deny" : "allow",
                      header->AceFlags, allowed->Mask, sid != nullptr ? sid : "?");
        LocalFree(sid);
        lines.push_back(line);
    }
    return lines;
}

std::string entry(const char* type, std::uint32_t mask, const std::string& sid) {
    char line[160];
    std::snprintf(line, sizeof line, "%s 00 %08lx %s", type, static_cast<unsigned long>(mask), sid.c_str());
    return line;
}

// A security descriptor written in SDDL, freed with it.
struct Sddl {
    explicit Sddl(const std::string& text) {
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &sd, nullptr))
            << text;
        BOOL present = FALSE, defaulted = FALSE;
        if (sd != nullptr) GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    }
    ~Sddl() { LocalFree(sd); }
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
};

// The account this test runs as, as an SDDL SID.
std::string own_sid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    char* text = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    const std::string sid = text != nullptr ? text : "";
    LocalFree(text);
    return sid;
}

const std::string kWriter = "S-1-5-21-1-2-3-1001", kReader = "S-1-5-21-1-2-3-1002", kDenied = "S-1-5-21-1-2-3-1003";
constexpr std::uint32_t kLockAndDelete = veltrap::kLockFileAccess | DELETE;

// The database's permission list, made the lock file's: an allowed entry
// that writes the data becomes the lock's access for its SID (with delete
// where it grants that), whatever its rights are spelt as; a deny entry is
// kept; an entry that only reads or appends, or only passes to a folder's
// children, is dropped; the order stays, and inheritance flags go.
TEST(LockFilePermissions, AreMadeFromTheDatabasesEntryByEntry) {
    const struct {
        const char* name;
        std::string database;
        std::vector<std::string> lock;
    } cases[] = {
        {"full access", "D:(A;;FA;;;" + kWriter + ")", {entry("allow", kLockAndDelete, kWriter)}},
        {"generic all", "D:(A;;GA;;;" + kWriter + ")", {entry("allow", kLockAndDelete, kWriter)}},
        {"generic write", "D:(A;;GW;;;" + kWriter + ")", {entry("allow", veltrap::kLockFileAccess, kWriter)}},
        {"write data alone", "D:(A;;0x2;;;" + kWriter + ")", {entry("allow", veltrap::kLockFileAccess, kWriter)}},
        {"modify", "D:(A;;0x1301bf;;;" + kWriter + ")", {entry("allow", kLockAndDelete, kWriter)}},
        {"read only", "D:(A;;FR;;;" + kReader + ")(A;;GR;;;" + kReader + ")", {}},
        {"append only", "D:(A;;0x4;;;" + kReader + ")", {}},
        {"everything but writing the data", "D:(A;;0x1f01fd;;;" + kReader + ")", {}},
        {"denied, generic rights mapped",
         "D:(D;;GW;;;" + kDenied + ")(D;;0x2;;;" + kDenied + ")",
         {entry("deny", FILE_GENERIC_WRITE, kDenied), entry("deny", FILE_WRITE_DATA, kDenied)}},
        {"inherited, and only for children",
         "D:(A;ID;FA;;;" + kWriter + ")(A;OICIIO;FA;;;" + kReader + ")(D;OICIIO;FA;;;" + kDenied + ")",
         {entry("allow", kLockAndDelete, kWriter)}},
        {"order kept",
         "D:(A;;FR;;;" + kReader + ")(A;;FA;;;" + kWriter + ")(D;;FW;;;" + kWriter + ")(A;;FW;;;" + kDenied + ")",
         {entry("allow", kLockAndDelete, kWriter), entry("deny", FILE_GENERIC_WRITE, kWriter),
          entry("allow", veltrap::kLockFileAccess, kDenied)}},
        {"no entries", "D:", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sddl database(c.database);
        ASSERT_NE(database.dacl, nullptr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(database.dacl);
        std::vector<unsigned char> lock(database.dacl->AclSize);
        const std::size_t size = veltrap::derive_lock_dacl(bytes, lock.size(), lock.data(), lock.size());
        ASSERT_GE(size, sizeof(ACL));
        const ACL* const made = reinterpret_cast<const ACL*>(lock.data());
        EXPECT_EQ(made->AclSize, size);
        EXPECT_TRUE(IsValidAcl(const_cast<ACL*>(made)));
        EXPECT_EQ(entries_of(made), c.lock);
        // In place, as the lock file's maker derives it, to the same bytes.
        std::vector<unsigned char> inPlace(bytes, bytes + database.dacl->AclSize);
        EXPECT_EQ(veltrap::derive_lock_dacl(inPlace.data(), inPlace.size(), inPlace.data(), inPlace.size()), size);
        inPlace.resize(size);
        lock.resize(size);
        EXPECT_EQ(inPlace, lock);
    }
}

// The lock file is made with the list made from the database's only when
// that list lets this process open it again: a host kept in the user's
// VirtualStore reads the database's list in Program Files, which lets it
// only read, and its lock file then inherits the VirtualStore folder's
// list. The descriptor names no owner, so that the file gets the usual one.
TEST(LockFilePermissions, AreGivenOnlyWhenTheyLetThisProcessIn) {
    const std::string me = own_sid();
    const struct {
        const char* name;
        std::string database;
        bool given;
    } cases[] = {
        {"this account writes", "D:(A;;FA;;;" + me + ")(A;;FR;;;" + kReader + ")", true},
        {"a group of this account's writes", "D:(A;;FA;;;WD)(A;;FR;;;" + kReader + ")", true},
        {"this account only reads", "D:(A;;FR;;;" + me + ")(A;;FA;;;" + kWriter + ")", false},
        {"this account denied writing first", "D:(D;;FW;;;" + me + ")(A;;FA;;;" + me + ")", false},
        {"no entries", "D:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sddl database(c.database);
        ASSERT_NE(database.dacl, nullptr);
        std::vector<unsigned char> derived(database.dacl->AclSize);
        const auto* bytes = reinterpret_cast<const unsigned char*>(database.dacl);
        derived.resize(veltrap::derive_lock_dacl(bytes, derived.size(), derived.data(), derived.size()));
        SECURITY_DESCRIPTOR descriptor;
        EXPECT_EQ(veltrap::lock_file_descriptor(database.dacl, descriptor), c.given);
        if (!c.given) continue;
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &dacl, &defaulted) && present);
        EXPECT_EQ(entries_of(dacl), entries_of(reinterpret_cast<const ACL*>(derived.data())));
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(&descriptor, &control, &revision);
        EXPECT_NE(control & SE_DACL_PROTECTED, 0);
        PSID owner = nullptr;
        EXPECT_TRUE(GetSecurityDescriptorOwner(&descriptor, &owner, &defaulted));
        EXPECT_EQ(owner, nullptr);
    }
    EXPECT_FALSE(veltrap::lock_file_descriptor(nullptr, *std::make_unique<SECURITY_DESCRIPTOR>()));
}

// The permission list of the file at path, its entries, and whether it is
// protected from the folder's; false when it cannot be read.
bool file_entries(const std::string& path, std::vector<std::string>& entries, bool& isProtected) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    entries = entries_of(dacl);
    LocalFree(sd);
    return true;
}

// Sets the permission list written in SDDL on the file at path, protected
// from the folder's; false when this system keeps no such list for a file
// (Wine keeps one only where it stores security descriptors: the list read
// back is then made up from the file's Unix permissions).
bool keeps_permissions(const std::string& path, const std::string& sddl) {
    const Sddl given(sddl);
    if (SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              given.dacl, nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<std::string> back;
    bool isProtected = false;
    return file_entries(path, back, isProtected) && back == entries_of(given.dacl);
}

// A learn through the plug-in that makes the lock file gives it the list
// made from the database's: this account and the writer may open it, the
// reader may not, the denied account stays denied; and the folder's
// entries are kept out. (Who may open the file is the system's to enforce,
// across accounts, which Wine does not: only the list is compared here.)
TEST_F(DbTool, ALearnMakesTheLockFileForTheDatabasesWritersAlone) {
    const std::string old = given(db_of(kFour));
    const std::string me = own_sid();
    const std::string lockFile = db_path() + ".lock";
    DeleteFileA(lockFile.c_str());
    if (!keeps_permissions(db_path(), "D:P(A;;FA;;;" + me + ")(A;;0x1301bf;;;" + kWriter + ")(A;;FR;;;" + kReader +
                                          ")(A;;FR;;;BU)(D;;FW;;;" + kDenied + ")"))
        GTEST_SKIP() << "this Wine prefix keeps no security descriptors of files (a permission list set on a "
                        "file reads back as one made from its Unix permissions): the lock file's list cannot be "
                        "seen here";
    plugin_learns("fresh@example.org", 1, 0);
    std::vector<std::string> lock;
    bool isProtected = false;
    ASSERT_TRUE(file_entries(lockFile, lock, isProtected)) << "no lock file beside the database";
    EXPECT_TRUE(isProtected) << "the folder's entries reach the lock file";
    EXPECT_EQ(lock, (std::vector<std::string>{entry("allow", kLockAndDelete, me), entry("allow", kLockAndDelete, kWriter),
                                               entry("deny", FILE_GENERIC_WRITE, kDenied)}));
}

// The first start makes the lock file before the database: its list is
// made from what it inherits from the folder, as the database does.
TEST_F(DbTool, TheFirstStartMakesTheLockFileForTheFoldersWritersAlone) {
    const std::string me = own_sid();
    const std::string folder = test::data_file("first");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    if (!keeps_permissions(folder, "D:P(A;OICI;FA;;;" + me + ")(A;OICI;FR;;;" + kReader + ")(D;OICI;FW;;;" +
                                       kDenied + ")"))
        GTEST_SKIP() << "this Wine prefix keeps no security descriptors of files: the lock file's list cannot be "
                        "seen here";
    const std::string db = folder + "\\veltrap.dat";
    { const veltrap::WriterLock first(db.c_str()); }
    std::vector<std::string> lock;
    bool isProtected = false;
    ASSERT_TRUE(file_entries(db + ".lock", lock, isProtected));
    EXPECT_TRUE(isProtected);
    EXPECT_EQ(lock, (std::vector<std::string>{entry("allow", kLockAndDelete, me),
                                               entry("deny", FILE_GENERIC_WRITE, kDenied)}));
}
#endif

}  // namespace
