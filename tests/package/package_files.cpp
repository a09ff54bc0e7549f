/*
 * Gathers what the package tests compare: a folder's files as a sorted list, a version resource as
 * text, and the commands and output quoted on an HTML page. The page reader first collects all
 * code blocks with their positions, then takes the first command block joined to the next block by
 * the expected words.
 */
#include "package_files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>

#include "files.h"

namespace test {

// Folders add only their contents, so an empty one leaves no trace. The prefix grows with each
// level: veltrap.dll in plugins becomes "plugins/veltrap.dll".
std::vector<std::string> files_below(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> files;
    for (const std::string& name : folder_entries(folder)) {
        const std::string path = folder + "\\" + name;
        if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::string& inner : files_below(path, prefix + name + "/")) files.push_back(inner);
        } else {
            files.push_back(prefix + name);
        }
    }
    // The inner lists come back sorted, but the joined list still needs its own sort.
    std::sort(files.begin(), files.end());
    return files;
}

std::string windows_path(std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return relative;
}

std::string file_version(const std::string& path) {
    DWORD ignored = 0;
    std::vector<char> data(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    // Will point into data, which must outlive its use.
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

namespace {

// &amp; comes last so that "&amp;lt;" ends as "&lt;" and is not decoded twice; searching on from
// at + 1 skips the character just written.
std::string unescaped(std::string text) {
    for (const auto& [entity, c] : {std::pair<const char*, const char*>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                    {"&#39;", "'"}, {"&amp;", "&"}})
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), c);
    return text;
}

}  // namespace

PageExample stand_in_host_example(const std::string& page) {
    const std::string open = "<pre><code>", close = "</code></pre>", command = "veltrap-host ";
    struct Block {
        std::size_t begin, end;
        std::string text;
    };
    std::vector<Block> blocks;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const std::size_t end = page.find(close, at);
        if (end == std::string::npos) break;
        // begin and end take in the tags, so the span between two blocks is only the page's text
        // between them.
        blocks.push_back({at, end + close.size(), unescaped(page.substr(at + open.size(), end - at - open.size()))});
    }
    PageExample example;
    // A command block needs a block after it; i + 1 also keeps an empty list from wrapping below
    // zero.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        if (blocks[i].text.rfind(command, 0) != 0) continue;
        if (page.substr(blocks[i].end, blocks[i + 1].begin - blocks[i].end).find("which prints") == std::string::npos)
            continue;
        std::istringstream lines(blocks[i].text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind(command, 0) != 0) continue;
            // Words split at white space alone, so quotes do not hold an argument together.
            std::istringstream words(line.substr(command.size()));
            example.commands.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
        }
        example.output = blocks[i + 1].text;
        break;
    }
    // Both members stay empty when no pair of blocks fits.
    return example;
}

}  // namespace test
