/*
 * Gives tests their fixtures: paths beside the running program, whole-file reads and writes,
 * folder cleanup, planted links, a filled disk, and the bytes of a database or a log block. Data
 * paths start from exe_folder, which reset_data_folder also uses to begin a test with an empty
 * folder. On Windows, links may need a detour through Wine: unix_name translates a path, run_unix
 * starts ln or rm on it, and remove_tree hands linked files to remove_link so that cleanup spares
 * their targets. The native build uses POSIX calls and std::filesystem instead. The byte builders
 * at the end work in memory alone and are shared by both builds.
 */
#include "files.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/file_handle.h"
#include "platform/platform.h"
#include "platform/program_files.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test {

#if defined(_WIN32)
std::string exe_folder() {
    char path[veltrap::kMaxPath];
    const std::string folder = veltrap::host_executable_path(path, sizeof path) ? path : "";
    // The separator stays at the end, so names can be appended directly. With no separator, npos +
    // 1 wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}
std::string small_disk() {
    const char* small = std::getenv("VELTRAP_SMALL_DISK");
    if (small == nullptr || *small == '\0') return "";
    remove_tree(std::string(small) + "\\plugins");  // empties the mount point; the folder itself stays
    return small;
}

bool fill_disk(const std::string& path, std::size_t leave) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::string chunk(4096, 'f');
    // Starts above zero only to enter the loop; afterwards a zero means that the disk took no
    // more.
    DWORD written = 1;
    // At most 1000 chunks of 4096 bytes, about 4 MB, are tried, so a large disk ends the loop with
    // written still above zero and the function returns false.
    for (int i = 0; i < 1000 && written > 0; ++i)
        if (!WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) written = 0;
    bool given = true;
    if (leave > 0) {
        LARGE_INTEGER size;
        // The file must be larger than leave, since the new end is set that many bytes before the
        // old one.
        given = GetFileSizeEx(file, &size) && static_cast<std::size_t>(size.QuadPart) > leave;
        size.QuadPart -= static_cast<LONGLONG>(leave);
        given = given && SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    CloseHandle(file);
    return written == 0 && given;
}

// Wine's name of a Windows path on the Unix side ("" when this is not Wine).
std::string unix_name(const std::string& path) {
    using UnixName = char* (*)(const wchar_t*);
    // The lookup finds this export only under Wine; elsewhere it gives null and the caller gets an
    // empty name.
    const auto convert = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr) return "";
    // Widens byte by byte without a code page, so this suits ASCII paths.
    const std::wstring wide(path.begin(), path.end());
    char* const name = convert(wide.c_str());
    if (name == nullptr) return "";
    std::string result = name;
    // The name was allocated on the process heap and is ours to free, once it has been copied.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs a Unix program under Wine, which starts one as it starts a Windows
// program, and waits for it; false when it could not be started.
bool run_unix(const std::string& program, std::string arguments) {
    // The program's name comes first because the command line also supplies its argv[0].
    std::string command = program + " " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(("Z:" + program).c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    // Waits 10 seconds at most and doesn't look at the exit code: true means started, not
    // succeeded, so a caller that needs the outcome checks it itself.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Keeps a path with spaces as one argument. Nothing is escaped, so text must hold no quotation
// mark.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool plant_link(const std::string& target, const std::string& at, bool symbolic) {
    if (!symbolic) return CreateHardLinkA(at.c_str(), target.c_str(), nullptr) != 0;
    // Wine 8 says it made one, and makes nothing.
    if (CreateSymbolicLinkA(at.c_str(), target.c_str(), 0x2 /* unprivileged, in developer mode */) != 0 &&
        GetFileAttributesA(at.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const std::string from = unix_name(target), to = unix_name(at);
    if (from.empty() || to.empty() || !run_unix("/bin/ln", "-s " + quoted(from) + " " + quoted(to))) return false;
    // The link is there once the name leads to the target's bytes.
    for (int i = 0; i < 500 && read_file(at) != read_file(target); ++i) Sleep(10);
    // Decides by content after up to 5 seconds of polling (500 times 10 ms), because run_unix
    // doesn't report whether ln succeeded. The target has to exist beforehand for the comparison
    // to mean anything.
    return read_file(at) == read_file(target);
}

// Wine deletes what a Unix symbolic link leads to when asked to delete the
// link: the link goes by rm.
void remove_link(const std::string& at) {
    const std::string name = unix_name(at);
    if (name.empty()) {
        DeleteFileA(at.c_str());
        return;
    }
    run_unix("/bin/rm", "-f " + quoted(name));
}

#else
std::string exe_folder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink writes no terminating NUL, so the length it returns bounds the string; a failure
    // (-1) gives an empty folder.
    std::string folder(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return folder.substr(0, folder.find_last_of('/') + 1);
}
#endif

std::string data_folder() { return exe_folder() + "plugins" + kPathSeparator; }

std::string data_file(const std::string& name) { return data_folder() + name; }

void reset_data_folder() {
    remove_tree(exe_folder() + "plugins");
    make_folder(exe_folder() + "plugins");
}

// No value means that the file could not be opened; an empty file gives an empty string. Binary
// mode keeps CR LF and NUL bytes as they are on disk.
std::optional<std::string> read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

// Replaces any earlier content. Failing to open throws, so a test stops there rather than running
// on without its fixture.
void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

#if defined(_WIN32)
bool path_exists(const std::string& path) { return veltrap::file_exists(path.c_str()); }

void make_folder(const std::string& path) { veltrap::make_folder(path); }

// Works depth first, since RemoveDirectoryA takes only an empty folder. A missing path is no
// error, and failed deletions are not reported.
void remove_tree(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A link planted by a test goes as a link, never what it leads to.
        if (veltrap::is_linked(path.c_str())) return remove_link(path);
        // DeleteFileA refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Following "." or ".." would recurse into this folder again or climb out to its
            // parent.
            if (name != "." && name != "..") remove_tree(path + "\\" + name);
        } while (FindNextFileA(search, &found));
        // Closed before the folder is removed, as an open search holds a handle on it.
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Enumeration order depends on the file system; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
#else
// stat follows symbolic links, so a link whose target is gone counts as missing.
bool path_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void make_folder(const std::string& path) { mkdir(path.c_str(), 0755); }

void remove_tree(const std::string& path) {
    // With an error code, remove_all reports failure without throwing. It removes a symbolic link
    // itself, not its target.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
bool plant_link(const std::string& target, const std::string& at, bool symbolic) {
    // symlink stores target as given, so a relative one is resolved from the link's folder, not
    // from the current one.
    return (symbolic ? symlink(target.c_str(), at.c_str()) : link(target.c_str(), at.c_str())) == 0;
}

void remove_link(const std::string& at) { unlink(at.c_str()); }

#endif

// Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
std::string le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string header_block(const std::string& lines) {
    const std::string marker = "...[cut at 64 KB]\r\n";
    const std::string end = "----\r\n";
    const std::size_t room = 64 * 1024 - marker.size() - end.size();
    if (lines.size() <= room) return lines + end;
    // If the last byte that fits is a CR, its LF would be lost, so the CR goes too and 65510 bytes
    // stay.
    const std::size_t cut = lines[room - 1] == '\r' ? room - 1 : room;
    return lines.substr(0, cut) + marker + end;
}

// Goes from the highest byte down, shifting as it goes: 29 00 00 00 gives 41. The unsigned cast
// stops bytes from 0x80 up being sign-extended over the others, and at() throws when fewer than
// four bytes remain.
std::uint32_t read_le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

std::string db_header(std::uint32_t recordCount, std::uint16_t firstRecord, std::uint8_t version) {
    // The 33 characters, a NUL, the version byte, four bytes of count and two of offset make 41,
    // the default firstRecord. Neither number is checked, so a test can build a header that
    // disagrees with its records.
    std::string header("Spamihilator Veltrapaddresswarden", 33);
    header += '\0';
    header += static_cast<char>(version);
    header += le32(recordCount);
    header += static_cast<char>(firstRecord & 0xFF);
    header += static_cast<char>(firstRecord >> 8);
    return header;
}

std::string db_record(const std::string& address, std::uint32_t good, std::uint32_t bad, std::uint32_t lastGood,
                      std::uint32_t lastBad) {
    std::string record(1, static_cast<char>(address.size()));
    record += address;
    record += '\0';
    record += le32(good) + le32(bad) + le32(lastGood) + le32(lastBad);
    return record;
}

}  // namespace test
