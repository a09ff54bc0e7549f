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
#include <string>
#include <vector>

#include "dbtool_fixture.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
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

#if defined(_WIN32)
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

// A writer of another process, session or user holds the lock: a lock on a
// byte far past the data of the file beside the database, veltrap.dat.lock,
// which every writer of the database opens, whatever its session. The tool
// waits for it and gives up with nothing changed, and goes through once it
// is let go.
TEST_F(DbTool, TheToolTakesTurnsWithAWriterHoldingTheLockFile) {
    const std::string old = given(db_of(kFour));
    { const veltrap::WriterLock first(db_path().c_str()); }  // makes the lock file
    const HANDLE other = CreateFileA((db_path() + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << "no lock file beside the database";
    OVERLAPPED farByte{};
    farByte.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &farByte));
    const auto locked = veltrap_db({"remove", kFour[0].address});
    EXPECT_EQ(locked.exitCode, kWriteFailed) << locked.errors;
    EXPECT_TRUE(contains(locked.errors, "is being written by another program")) << locked.errors;
    expect_unchanged(old);

    UnlockFileEx(other, 0, 1, 0, &farByte);
    const auto released = veltrap_db({"remove", kFour[0].address});
    CloseHandle(other);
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
#endif

}  // namespace
