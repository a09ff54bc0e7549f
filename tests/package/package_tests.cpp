// The release ZIP as a Windows user gets it. The package_unpack fixture
// unpacks it twice, into inspect\ and run\ beside this program, each folder
// emptied first: inspect\ is looked at file by file, and in run\ the packaged
// programs run as they are, with nothing from the build beside them.
#include <windows.h>

#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "files.h"
#include "manager_window.h"
#include "package_files.h"
#include "pe_image.h"
#include "process.h"

namespace {


// Hashes in one pass through the Windows CNG calls. Each step runs only if those before it
// succeeded, and a failure yields a text that can't equal a digest, so a comparison fails instead
// of passing on zero bytes.
std::string sha256_hex(const std::string& bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    unsigned char digest[32] = {};
    bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    BCRYPT_HASH_HANDLE hash = nullptr;
    ok = ok && BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes a non-const pointer but only reads its input, hence the const_cast.
    ok = ok && BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                             static_cast<ULONG>(bytes.size()), 0));
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
    // The handles are released whether or not the steps succeeded, the hash before the provider it
    // was created from.
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return "(no SHA-256)";
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Two digits for each byte, high half first: 0xA7 gives hex[10] and hex[7], "a7".
    for (const unsigned char b : digest) text += {hex[b >> 4], hex[b & 15]};
    return text;
}

// The one folder the ZIP holds, in an unpacked copy: the package's name.
class Package : public ::testing::Test {
protected:
    // Runs after the constructors, so it sees the folder a derived fixture has chosen. A failed
    // ASSERT here keeps the test body from running, so the bodies can rely on name_ and folder_.
    void SetUp() override {
        const std::vector<std::string> top = test::folder_entries(unpacked_);
        ASSERT_EQ(top.size(), 1u) << "the ZIP holds one folder, and the fixture unpacked it into an empty one";
        name_ = top[0];
        folder_ = unpacked_ + "\\" + name_ + "\\";
    }

    std::string read(const std::string& relative) const {
        return test::read_file(folder_ + test::windows_path(relative)).value_or("(no file)");
    }
    std::string version() const { return test::file_version(folder_ + "plugins\\veltrap.dll"); }

    std::string unpacked_ = test::exe_folder() + "inspect";
    std::string name_;
    std::string folder_;  // with a trailing separator
};

// The text documents: a Windows user opens them in Notepad.
const char* const kDocuments[] = {"INSTALL.txt", "LICENSE", "README.txt"};
// The help: the user pages as HTML, and their pictures.
const char* const kHelp[] = {"index.html",       "plugin.html",  "file-format.html",  "database-tool.html",
                             "stand-in-host.html", "concurrency.html", "manager.html", "config_dialog.png",
                             "manager.png",      "manager_why.png"};

TEST_F(Package, HoldsThePluginToolsDocumentsHelpAndSampleWithTheirChecksums) {
    EXPECT_EQ(name_, "veltrap-" + version() + "-win32");

    std::vector<std::string> expected(std::begin(kDocuments), std::end(kDocuments));
    for (const char* page : kHelp) expected.push_back(std::string("veltrap-help/") + page);
    for (const char* file :
         {"SHA256SUMS", "plugins/veltrap.dll", "veltrap-db.exe", "veltrap-host.exe", "veltrap-manager.exe"})
        expected.push_back(file);
    for (const std::string& sample : test::files_below(test::exe_folder() + "samples\\mail")) {
        expected.push_back("samples/mail/" + sample);
        EXPECT_EQ(read("samples/mail/" + sample),
                  test::read_file(test::exe_folder() + "samples\\mail\\" + test::windows_path(sample)))
            << sample << " is shipped byte for byte";
    }
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> files = test::files_below(folder_);
    EXPECT_EQ(files, expected);

    // sha256sum's format: every file but SHA256SUMS itself, in name order.
    std::string sums;
    for (const std::string& file : files)
        if (file != "SHA256SUMS") sums += sha256_hex(read(file)) + "  " + file + "\n";
    EXPECT_EQ(read("SHA256SUMS"), sums);

    // The documents open in Notepad: CR LF line ends throughout.
    for (const char* document : kDocuments) {
        const std::string text = read(document);
        EXPECT_NE(text.find('\n'), std::string::npos) << document;
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << document << ": a bare LF at byte " << at;
    }
    EXPECT_NE(read("LICENSE").find("MIT License"), std::string::npos);
}

// The setup program and the ZIP side by side, with the checksums of what a
// user downloads.
TEST_F(Package, SetupProgramLiesBesideTheZipWithTheChecksums) {
    const std::string beside = test::exe_folder() + "..\\..\\";
    const auto sums = test::read_file(beside + "SHA256SUMS");
    ASSERT_TRUE(sums.has_value()) << "SHA256SUMS beside the ZIP";
    std::string expected;
    for (const std::string& file : {name_ + ".zip", "veltrap-" + version() + "-setup.exe", name_ + ".dll.debug"}) {
        const auto bytes = test::read_file(beside + file);
        ASSERT_TRUE(bytes.has_value()) << file;
        expected += sha256_hex(*bytes) + "  " + file + "\n";
    }
    EXPECT_EQ(*sums, expected);
    // 32-bit, needing only Windows' own DLLs.
    const test::PeImage setup = test::read_pe_image(*test::read_file(beside + "veltrap-" + version() + "-setup.exe"));
    EXPECT_NE(setup.characteristics & 0x0100, 0) << "IMAGE_FILE_32BIT_MACHINE";
    for (const auto& import : setup.imports) EXPECT_TRUE(test::is_windows_own_dll(import)) << import;
}

// The links of a page: each href="..." of the HTML, each ](...) of the text.
std::vector<std::string> links_of(const std::string& text, bool html) {
    static const std::regex href(R"(href="([^"]*)\")"), markdown(R"(\]\(([^)\s]*)\))");
    std::vector<std::string> links;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), html ? href : markdown); it != std::sregex_iterator(); ++it)
        links.push_back((*it)[1]);
    return links;
}

// What a user reads links only to what the ZIP holds: the pages to each
// other (and to headings they have) and to their pictures, the README into
// the help.
TEST_F(Package, PagesLinkOnlyToWhatThePackageHolds) {
    std::vector<std::pair<std::string, std::string>> pages = {{"README.txt", ""}};  // and its folder
    for (const char* page : kHelp)
        if (std::string(page).find(".html") != std::string::npos) pages.push_back({std::string("veltrap-help/") + page, "veltrap-help/"});
    for (const auto& [page, folder] : pages) {
        const std::string text = read(page);
        std::vector<std::string> links = links_of(text, page != "README.txt");
        static const std::regex image(R"(<img[^>]*src="([^"]*)\")");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it)
            links.push_back((*it)[1]);
        for (const std::string& link : links) {
            if (link.find("://") != std::string::npos) {
                ADD_FAILURE() << page << " links outside the package: " << link;
                continue;
            }
            const std::size_t hash = link.find('#');
            std::string target = link.substr(0, hash);
            std::replace(target.begin(), target.end(), '\\', '/');
            target = target.empty() ? page : folder + target;
            ASSERT_TRUE(test::read_file(folder_ + test::windows_path(target)).has_value()) << page << " links to " << link;
            if (hash != std::string::npos && target.find(".html") != std::string::npos) {
                EXPECT_NE(read(target).find("id=\"" + link.substr(hash + 1) + "\""), std::string::npos)
                    << page << " links to " << link << ", a heading " << target << " does not have";
            }
        }
    }
}

// What a user reads speaks of the installed files, never of the source
// tree, the build or the tests.
TEST_F(Package, PagesHoldNoBuildPathsOrSourceNames) {
    static const std::regex developer(
        R"(build[/\\]|build-native|[Cc][Mm]ake|scripts/|src/|tests?/|tools/|\.cpp|\.h\b|\.sh\b|VELTRAP_|)"
        R"(wineprefix|wine-run|Z:\\|/work/|GoogleTest|ctest|SVC_[A-Z]|isSpamHdr|F_OFD|_tests\b|[Tt]he tests|)"
        R"([Bb]enchmark|veltrap_dbtool)");
    std::vector<std::string> pages(std::begin(kDocuments), std::end(kDocuments));
    for (const char* page : kHelp)
        if (std::string(page).find(".html") != std::string::npos) pages.push_back(std::string("veltrap-help/") + page);
    for (const std::string& page : pages) {
        if (page == "LICENSE") continue;
        const std::string text = read(page);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), developer); it != std::sregex_iterator(); ++it) {
            const std::size_t at = static_cast<std::size_t>(it->position());
            const std::size_t from = at < 60 ? 0 : at - 60;
            ADD_FAILURE() << page << ": \"" << it->str() << "\" in \"" << text.substr(from, 120) << "\"";
        }
    }
}

// The README is the user's page: what the plug-in does, setup and the ZIP,
// first steps, the programs and the files, and where to read on.
TEST_F(Package, ReadmeIsTheUsersPage) {
    const std::string readme = test::without_cr(read("README.txt"));
    for (const char* part : {"## Installing", "### With setup", "### From the ZIP", "## First steps", "## The three programs",
                             "## Where the files are", "## Uninstalling", "veltrap-manager.exe", "veltrap-db.exe",
                             "veltrap-host.exe", "veltrap-help\\index.html"})
        EXPECT_NE(readme.find(part), std::string::npos) << part;
    // The help's entry page says the same.
    const std::string index = read("veltrap-help/index.html");
    for (const char* part : {"<h2 id=\"installing\">Installing</h2>", "<h2 id=\"first-steps\">First steps</h2>",
                             "<table>", "<a href=\"manager.html\">"})
        EXPECT_NE(index.find(part), std::string::npos) << part;
}

TEST_F(Package, DllIsStrippedExportsItsEntryPointsAndNeedsOnlyWindowsOwnDlls) {
    const test::PeImage dll = test::read_pe_image(read("plugins/veltrap.dll"));
    const std::vector<std::pair<std::string, unsigned>> exports = {{"GetSpamCheckPluginInfo", 2}, {"ReceiveService", 1}};
    EXPECT_EQ(dll.exports, exports);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(dll.imports.empty());
    for (const auto& import : dll.imports) EXPECT_TRUE(test::is_windows_own_dll(import)) << import;
    EXPECT_EQ(dll.symbolCount, 0u) << "no symbol table";
    std::string debugLink;
    for (const test::PeSection& section : dll.sections) {
        EXPECT_NE(section.name.rfind(".debug", 0), 0u) << section.name;
        EXPECT_NE(section.name.rfind(".zdebug", 0), 0u) << section.name;
        // Section offsets refer to the file as stored, so the link is cut from the raw bytes.
        if (section.name == ".gnu_debuglink") debugLink = read("plugins/veltrap.dll").substr(section.fileOffset, section.fileSize);
    }

    // The debug information lies beside the ZIP, under the name the DLL links to.
    const std::string debugName = name_ + ".dll.debug";
    // The section holds the file name, a NUL, padding and a checksum, so only the part before the
    // first NUL is compared. If the section is missing, debugLink is empty and this fails.
    EXPECT_EQ(debugLink.substr(0, debugLink.find('\0')), debugName);
    const auto debugFile = test::read_file(test::exe_folder() + "..\\..\\" + debugName);
    ASSERT_TRUE(debugFile.has_value()) << debugName << " beside the ZIP";
    const test::PeImage debug = test::read_pe_sections(*debugFile);
    EXPECT_TRUE(std::any_of(debug.sections.begin(), debug.sections.end(),
                            [](const test::PeSection& s) { return s.name == ".debug_info" && s.fileSize > 0; }));
}

TEST_F(Package, ProgramsAreStrippedAndNeedOnlyWindowsOwnDlls) {
    for (const char* program : {"veltrap-db.exe", "veltrap-manager.exe", "veltrap-host.exe"}) {
        const test::PeImage image = test::read_pe_image(read(program));
        EXPECT_FALSE(image.imports.empty()) << program;
        for (const auto& import : image.imports) EXPECT_TRUE(test::is_windows_own_dll(import)) << program << ": " << import;
        EXPECT_EQ(image.symbolCount, 0u) << program << ": no symbol table";
    }
}

// veltrap-db (for a large import) and the manager (for its list of records)
// get the 4 GB of address space a 64-bit Windows gives a 32-bit program that asks.
TEST_F(Package, TheDatabaseProgramsAreLargeAddressAware) {
    for (const char* program : {"veltrap-db.exe", "veltrap-manager.exe"})
        EXPECT_NE(test::read_pe_image(read(program)).characteristics & test::kLargeAddressAware, 0) << program;
}

class UnpackedRelease : public Package {
protected:
    // Programs run in a copy of their own because they write files such as the database, which
    // would upset the file list checked in inspect\.
    UnpackedRelease() { unpacked_ = test::exe_folder() + "run"; }

    test::ProcessResult run(const std::string& program, const std::vector<std::string>& args) {
        test::ProcessResult result = test::run_program(folder_ + program, args, folder_);
        // Expected texts are written with plain LF, so the CRs of the programs' output are removed
        // from both streams.
        result.output = test::without_cr(result.output);
        result.errors = test::without_cr(result.errors);
        return result;
    }
};

TEST_F(UnpackedRelease, HostLearnsAndChecksTheSampleAsItsPageShowsAndTheToolVerifiesItsDatabase) {
    const test::PageExample example = test::stand_in_host_example(read("veltrap-help/stand-in-host.html"));
    ASSERT_EQ(example.commands.size(), 3u) << "the stand-in host page's example: learn, learn, check";
    ASSERT_FALSE(example.output.empty());
    std::string output;
    for (const auto& args : example.commands) {
        const auto result = run("veltrap-host.exe", args);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        output += result.output;
    }
    EXPECT_EQ(output, example.output);

    const std::string database = folder_ + "plugins\\veltrap.dat";
    const auto bytes = test::read_file(database);
    ASSERT_TRUE(bytes.has_value());
    const auto verify = run("veltrap-db.exe", {"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.output << verify.errors;
    EXPECT_EQ(verify.output, database + ": sound, 12 records in " + std::to_string(bytes->size()) + " bytes\n");

    // The manager, started from the same folder, shows the same records.
    test::ManagerWindow manager;
    ASSERT_TRUE(manager.start(folder_)) << "veltrap-manager.exe's window did not appear";
    EXPECT_EQ(manager.rows(), 12);
    EXPECT_TRUE(manager.close());
}

TEST_F(UnpackedRelease, ToolsPrintTheVersionOfTheResource) {
    for (const char* tool : {"veltrap-host", "veltrap-db"}) {
        const auto result = run(std::string(tool) + ".exe", {"--version"});
        EXPECT_EQ(result.exitCode, 0) << tool;
        EXPECT_EQ(result.output, std::string(tool) + " " + version() + "\n");
        EXPECT_EQ(result.errors, "") << tool;
    }
}

}  // namespace
