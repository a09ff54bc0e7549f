// The release ZIP as a Windows user gets it. The package_unpack fixture
// unpacks it twice, into inspect\ and run\ beside this program, each folder
// emptied first: inspect\ is looked at file by file, and in run\ the packaged
// programs run as they are, with nothing from the build beside them.
#include <windows.h>

#include <bcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "manager_window.h"
#include "pe_image.h"
#include "process.h"

namespace {


// Every file below folder, as paths relative to it with '/', sorted.
std::vector<std::string> files_below(const std::string& folder, const std::string& prefix = "") {
    // Recursion carries the path so far in prefix: for docs\plugin.md the inner call gets "docs/"
    // and returns "docs/plugin.md", which is added here as it stands.
    std::vector<std::string> files;
    for (const std::string& name : test::folder_entries(folder)) {
        const std::string path = folder + "\\" + name;
        if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& inner : files_below(path, prefix + name + "/")) files.push_back(inner);
        } else {
            files.push_back(prefix + name);
        }
    }
    // Sorting the joined paths, not just the names in one folder, gives one byte order for the
    // whole tree: "a-b" comes before "a/b" because '-' is below '/'. The package test compares
    // this list with one sorted the same way, and takes the order of the checksum lines from it.
    std::sort(files.begin(), files.end());
    return files;
}

// Turns a path in the form files_below returns into one to append to a Windows folder. The
// argument is taken by value, so the caller's string keeps its '/'.
std::string windows_path(std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return relative;
}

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

// The file version of the version resource's fixed part, as "a.b.c.d".
std::string file_version(const std::string& path) {
    DWORD ignored = 0;
    // The size call returns 0 for a missing file or one without a version resource, which leaves
    // data empty and is caught below.
    std::vector<char> data(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    // VerQueryValueA points this into data, so it is valid only while data lives and is unchanged.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (data.empty() || !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return "(no version resource)";
    std::ostringstream version;
    version << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.'
            << HIWORD(fixed->dwFileVersionLS) << '.' << LOWORD(fixed->dwFileVersionLS);
    return version.str();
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

    // Takes paths with '/'. A missing file becomes a text that the callers' comparisons and
    // searches don't match, so the test reports a failure instead of stopping on an empty
    // optional.
    std::string read(const std::string& relative) const {
        return test::read_file(folder_ + windows_path(relative)).value_or("(no file)");
    }
    // The DLL's resource is the reference here: the package's name and the versions the tools
    // print are compared with it.
    std::string version() const { return file_version(folder_ + "plugins\\veltrap.dll"); }

    std::string unpacked_ = test::exe_folder() + "inspect";
    std::string name_;
    std::string folder_;  // with a trailing separator
};

// The text documents: a Windows user opens them in Notepad.
const char* const kDocuments[] = {"INSTALL.txt",           "LICENSE",
                                  "README.md",             "docs/plugin.md",
                                  "docs/file-format.md",   "docs/database-tool.md",
                                  "docs/stand-in-host.md", "docs/concurrency.md",
                                  "docs/manager.md"};

TEST_F(Package, HoldsThePluginToolsDocumentsAndSampleWithTheirChecksums) {
    EXPECT_EQ(name_, "veltrap-" + version() + "-win32");

    std::vector<std::string> expected(std::begin(kDocuments), std::end(kDocuments));
    for (const char* file :
         {"SHA256SUMS", "docs/config_dialog.png", "docs/manager.png", "docs/manager_why.png", "plugins/veltrap.dll",
          "veltrap-db.exe", "veltrap-host.exe", "veltrap-manager.exe"})
        expected.push_back(file);
    // The expected samples are listed from the folder beside this program, so a sample added there
    // must also be in the ZIP without a change to this test.
    for (const std::string& sample : files_below(test::exe_folder() + "samples\\mail")) {
        expected.push_back("samples/mail/" + sample);
        EXPECT_EQ(read("samples/mail/" + sample), test::read_file(test::exe_folder() + "samples\\mail\\" + windows_path(sample)))
            << sample << " is shipped byte for byte";
    }
    // files_below returns its list sorted, and vectors compare element by element, so the expected
    // names need the same order.
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> files = files_below(folder_);
    EXPECT_EQ(files, expected);

    // sha256sum's format: every file but SHA256SUMS itself, in name order.
    std::string sums;
    // The sums are worked out from the files found. SHA256SUMS is left out because it can't
    // contain its own digest. The text is compared byte for byte, so that file has bare LF ends,
    // unlike the documents.
    for (const std::string& file : files)
        if (file != "SHA256SUMS") sums += sha256_hex(read(file)) + "  " + file + "\n";
    EXPECT_EQ(read("SHA256SUMS"), sums);

    // The documents open in Notepad: CR LF line ends throughout.
    for (const char* document : kDocuments) {
        const std::string text = read(document);
        // Without this, a document with no line end at all would pass the loop below unexamined.
        EXPECT_NE(text.find('\n'), std::string::npos) << document;
        // Testing at > 0 first keeps an LF at byte 0 from reading before the text. ASSERT stops at
        // the first bare LF, so a document with the wrong line ends gives one message, not one for
        // each line.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << document << ": a bare LF at byte " << at;
    }
    EXPECT_NE(read("LICENSE").find("MIT License"), std::string::npos);
}

// The pages in docs\ link only to files the ZIP holds (the README also
// points at the source tree's pages for developers).
TEST_F(Package, PagesLinkToFilesThePackageHolds) {
    for (const char* document : kDocuments) {
        const std::string name = document;
        // rfind with position 0 can match only at the start, so this is a test for the prefix.
        if (name.rfind("docs/", 0) != 0) continue;
        const std::string text = read(name);
        for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            // The target ends at ')' or at the '#' of an anchor: "](manager.md#keys)" gives
            // "manager.md", while "](#keys)" gives an empty target, a link within the page, which
            // is skipped below along with web links.
            const std::size_t end = text.find_first_of(")#", at + 2);
            ASSERT_NE(end, std::string::npos) << name << ": a link without its end at byte " << at;
            const std::string target = text.substr(at + 2, end - at - 2);
            if (target.empty() || target.find("://") != std::string::npos) continue;
            // Targets are resolved from docs\, where the page itself lies, so "../README.md" leads
            // to the package's top folder.
            EXPECT_TRUE(test::read_file(folder_ + "docs\\" + windows_path(target)).has_value())
                << name << " links to " << target;
        }
    }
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

// The commands the stand-in host's page runs, and what it shows they print.
struct PageExample {
    std::vector<std::vector<std::string>> commands;  // the host's arguments
    std::string output;
};

// Reads the page line by line: command lines are collected first, then the line "which prints"
// starts the output, and the first line without the indent after some output ends it. A blank line
// inside the output block would end it too.
PageExample stand_in_host_example(const std::string& page) {
    const std::string command = "    cmake/wine-run.sh build/host/veltrap-host.exe ";
    PageExample example;
    // The packaged pages have CR LF ends, and getline would leave the CR on each line, so "which
    // prints" would never match.
    std::istringstream lines(test::without_cr(page));
    std::string line;
    bool printing = false;
    while (std::getline(lines, line)) {
        if (line.rfind(command, 0) == 0) {
            std::istringstream words(line.substr(command.size()));
            // Arguments are split at white space alone, so a quoted argument containing a space
            // would be taken apart.
            example.commands.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        } else if (!example.commands.empty() && line == "which prints") {
            printing = true;
        } else if (printing && line.rfind("    ", 0) == 0) {
            // The four spaces that mark a code block are dropped, further indentation is kept, and
            // an LF is added to match what run returns.
            example.output += line.substr(4) + "\n";
        } else if (printing && !example.output.empty()) {
            break;
        }
    }
    return example;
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
    const PageExample example = stand_in_host_example(read("docs/stand-in-host.md"));
    ASSERT_EQ(example.commands.size(), 3u) << "the stand-in host page's example: learn, learn, check";
    ASSERT_FALSE(example.output.empty());
    std::string output;
    // The commands must run in the page's order, since the check relies on what the two learning
    // runs stored. Their outputs are joined, as the page shows them in one block.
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
    // The tool names the database by its full path, and the size is that of the file read just
    // before.
    EXPECT_EQ(verify.output, database + ": sound, 12 records in " + std::to_string(bytes->size()) + " bytes\n");

    // The manager, started from the same folder, shows the same records.
    test::ManagerWindow manager;
    ASSERT_TRUE(manager.start(folder_)) << "veltrap-manager.exe's window did not appear";
    // The same 12 as in the verify line: both change together if the sample or the page's commands
    // do.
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
