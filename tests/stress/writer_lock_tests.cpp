// The database's writer lock, held here as the plug-in holds it to learn,
// against veltrap-db run as a process: every spelling of a path names one
// lock, one lock serves every session and user, a refused global name falls
// back to the session's own, and an import reads its input before it waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbtool_fixture.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>

#include <aclapi.h>

#include <cctype>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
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

// The writer lock's name of an ASCII path as the plug-in and the tool work it
// out, a hash of the long full path in capitals: in the global namespace, or
// in the session's own.
std::string writer_lock_name(const std::string& path, bool global) {
    char full[MAX_PATH], longForm[MAX_PATH];
    EXPECT_GT(GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr), 0u);
    EXPECT_GT(GetLongPathNameA(full, longForm, MAX_PATH), 0u) << full;
    char hex[17];
    veltrap::hex16(veltrap::path_hash(longForm, true), hex);
    return (global ? "Global\\veltrap-db-" : "veltrap-db-") + std::string(hex);
}

constexpr DWORD kTakeTurns = SYNCHRONIZE | MUTEX_MODIFY_STATE;  // wait for a mutex and release it

// A security descriptor whose DACL holds aces, each for everyone.
struct ForEveryone {
    struct Ace {
        bool allowed;
        DWORD rights;
    };
    explicit ForEveryone(std::initializer_list<Ace> aces) {
        DWORD sidSize = sizeof sid;
        EXPECT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, sid, &sidSize));
        const auto dacl = reinterpret_cast<PACL>(daclBytes);
        EXPECT_TRUE(InitializeAcl(dacl, sizeof daclBytes, ACL_REVISION));
        for (const Ace& ace : aces)
            EXPECT_TRUE(ace.allowed ? AddAccessAllowedAce(dacl, ACL_REVISION, ace.rights, sid)
                                    : AddAccessDeniedAce(dacl, ACL_REVISION, ace.rights, sid));
        EXPECT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE));
    }
    ForEveryone(const ForEveryone&) = delete;
    ForEveryone& operator=(const ForEveryone&) = delete;

    alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];  // everyone's
    alignas(DWORD) BYTE daclBytes[256];
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
};

// Users logged in at once (fast user switching, Remote Desktop), and a host
// run as a service, share the database beside the host's executable: its
// writer lock lies in the global namespace, which every session shares, and
// its DACL lets every user wait for it and release it, and do nothing more.
TEST_F(DbTool, TheWriterLockIsOneForEverySessionAndUser) {
    given(db_of(kFour));
    { const veltrap::WriterLock first(db_path().c_str()); }
    const veltrap::WriterLock learning(db_path().c_str());  // under the name kept after the first
    ASSERT_TRUE(learning.held());
    const std::string name = writer_lock_name(db_path(), true);
    const HANDLE seen = OpenMutexA(READ_CONTROL, FALSE, name.c_str());
    ASSERT_NE(seen, nullptr) << name << " is not there: error " << GetLastError();
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    const DWORD got =
        GetSecurityInfo(seen, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &read);
    CloseHandle(seen);
    ASSERT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS));
    const std::unique_ptr<void, decltype(&LocalFree)> descriptor(read, &LocalFree);
    ASSERT_NE(dacl, nullptr) << "no DACL: every user may do anything with the lock";
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    ForEveryone everyone({});
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, kTakeTurns);
    EXPECT_TRUE(EqualSid(&ace->SidStart, everyone.sid));
}

// A writer of another user, in another session, holds the lock: the tool
// waits for it and gives up with nothing changed, and goes through once it is
// let go. Neither sessions nor users can be had under Wine: the mutex made
// here stands in for the other writer's, with the rights its DACL gives a
// user other than its maker (waiting and releasing), the rest denied in so
// many words, since this user made it and would have more as its owner.
TEST_F(DbTool, TheToolTakesTurnsWithAWriterOfAnotherSessionAndUser) {
    const std::string old = given(db_of(kFour));
    ForEveryone othersRights({{false, MUTEX_ALL_ACCESS & ~kTakeTurns}, {true, kTakeTurns}});
    const HANDLE other = CreateMutexA(&othersRights.attributes, TRUE, writer_lock_name(db_path(), true).c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const auto locked = veltrap_db({"remove", kFour[0].address});
    EXPECT_EQ(locked.exitCode, kWriteFailed) << locked.errors;
    EXPECT_TRUE(contains(locked.errors, "is being written by another program")) << locked.errors;
    expect_unchanged(old);

    ReleaseMutex(other);
    const auto released = veltrap_db({"remove", kFour[0].address});
    CloseHandle(other);
    EXPECT_EQ(released.exitCode, kOk) << released.errors;
    expect_rewritten(old, {kFour[1], kFour[2], kFour[3]});
}

// When the global namespace refuses the lock's name, the lock is taken under
// the session's own name, so that the writers of the session still take
// turns, and the plug-in learns: the lock itself never costs a learn.
TEST_F(DbTool, AWriterLockRefusedItsGlobalNameTakesTheSessionsOwn) {
    given(db_of(kFour));  // there to be named in its long form
    const std::string global = writer_lock_name(db_path(), true);
    ForEveryone nobody({});
    const std::pair<const char*, std::function<HANDLE()>> refusals[] = {
        {"a mutex that lets no one in", [&] { return CreateMutexA(&nobody.attributes, FALSE, global.c_str()); }},
        {"an event", [&] { return CreateEventA(nullptr, FALSE, FALSE, global.c_str()); }},
    };
    for (const auto& [holder, make] : refusals) {
        SCOPED_TRACE(std::string("the global name held by ") + holder);
        given(db_of(kFour));  // as it was before the last round's learns
        const HANDLE squatter = make();
        ASSERT_NE(squatter, nullptr);
        {
            const veltrap::WriterLock learning(db_path().c_str());
            EXPECT_TRUE(learning.held());
            const HANDLE seen = OpenMutexA(SYNCHRONIZE, FALSE, writer_lock_name(db_path(), false).c_str());
            EXPECT_NE(seen, nullptr) << "not held under the session's own name";
            if (seen != nullptr) CloseHandle(seen);
        }
        expect_plugin_reads(kFour);
        CloseHandle(squatter);
    }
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
