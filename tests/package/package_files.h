// What the package tests share: the files below a folder, a file's version
// resource, and the stand-in host's example on its page.
#ifndef VELTRAP_TEST_PACKAGE_FILES_H
#define VELTRAP_TEST_PACKAGE_FILES_H

#include <string>
#include <vector>

namespace test {

// Every file below folder, as paths relative to it with '/', sorted.
std::vector<std::string> files_below(const std::string& folder, const std::string& prefix = "");

// A relative path with '/' written with '\'.
std::string windows_path(std::string relative);

// The file version of path's version resource, as "a.b.c.d".
std::string file_version(const std::string& path);

// The commands the stand-in host's page (its HTML) runs, and what it shows
// they print: a code block of "veltrap-host ..." lines, then "which prints"
// and the code block of its output.
struct PageExample {
    std::vector<std::vector<std::string>> commands;  // the host's arguments
    std::string output;
};
PageExample stand_in_host_example(const std::string& page);

}  // namespace test

#endif
