// File helpers for tests: the test program's folders, whole-file reads and
// writes, and database bytes built by hand.
#ifndef VELTRAP_TEST_FILES_H
#define VELTRAP_TEST_FILES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';  // the native build
#endif

// The folder of the running test program, with a trailing separator.
std::string exe_folder();
// The plug-in's data folder for this program: exe_folder() + "plugins\".
std::string data_folder();
// Path of a file in the data folder.
std::string data_file(const std::string& name);
// Empties the data folder (creating it when missing).
void reset_data_folder();

std::optional<std::string> read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool path_exists(const std::string& path);
void make_folder(const std::string& path);
void remove_tree(const std::string& path);
// Plants a second name at at for the file at target: a hard link, or a
// symbolic link (on Windows one of its own where the system lets this
// program make it, else, under Wine, a Unix symbolic link made by ln). False
// when this system cannot make it.
bool plant_link(const std::string& target, const std::string& at, bool symbolic);
// Removes a link planted at at, never what it leads to (Wine's DeleteFile
// of a Unix symbolic link deletes its target).
void remove_link(const std::string& at);

#if defined(_WIN32)
// A data folder on a full disk: a 256 KB tmpfs that tests/stress/
// with_small_disk.sh mounts at <folder>\plugins, the folder's Windows path
// in VELTRAP_SMALL_DISK. The folder, its data folder emptied; empty when
// there is none (kNoSmallDisk says why a test skips then).
std::string small_disk();
constexpr char kNoSmallDisk[] =
    "no small disk: ctest runs this program through tests/stress/with_small_disk.sh, which mounts a tmpfs as root; run it so";
// Writes a file at path until the disk takes no more, then gives back the
// last leave bytes (whole pages); false when the disk did not fill up.
bool fill_disk(const std::string& path, std::size_t leave = 0);
#endif

// The names in a folder, without "." and "..", sorted.
std::vector<std::string> folder_entries(const std::string& folder);

// Database bytes: the 41-byte header and one record.
std::string db_header(std::uint32_t recordCount, std::uint16_t firstRecord = 41, std::uint8_t version = 1);
std::string db_record(const std::string& address, std::uint32_t good, std::uint32_t bad, std::uint32_t lastGood,
                      std::uint32_t lastBad);
std::string le32(std::uint32_t v);

// The header block that the activity log gains for a message whose logged
// lines (CR LF line ends) are lines: the lines and "----", or, past 64 KB,
// the lines cut where the block reaches its limit (never inside a line end)
// and the marker "...[cut at 64 KB]".
std::string header_block(const std::string& lines);
std::uint32_t read_le32(const std::string& bytes, std::size_t offset);

}  // namespace test

#endif
