#include "explain_settings.h"

#include <cstddef>

#include "database_file.h"
#include "names/names.h"
#include "text/text.h"

namespace dbtool {

namespace {

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (veltrap::ascii_lower(a[i]) != veltrap::ascii_lower(b[i])) return false;
    return true;
}

// The folder part of a path with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder above a folder that ends in a separator, with its separator
// ("" for the current folder, "../" above it).
std::string parent_of(const std::string& folder) {
    if (folder.empty()) return "../";
    if (folder.size() == 1) return folder;  // the root
    const std::size_t slash = folder.find_last_of("/\\", folder.size() - 2);
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace

bool ini_value(const std::string& text, const std::string& section, const std::string& key, std::string& value) {
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '[') {
            const std::size_t close = line.find(']');
            inSection = close != std::string::npos && same_name(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos || !same_name(trimmed(line.substr(0, equals)), key)) continue;
        value = trimmed(line.substr(equals + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        return true;
    }
    return false;
}

ExplainSettings find_explain_settings(const std::string& dbPath, const Options& o) {
    ExplainSettings s;
    const std::string folder = folder_of(dbPath);
    s.ignorePath = o.ignoreFile.empty() ? folder + veltrap::names::kIgnoreFile : o.ignoreFile;
    if (o.prio) {
        s.prio = *o.prio;
        s.prioSource = "--prio";
        return s;
    }
    s.prioSource = "not stored, so 0";
    using veltrap::names::kHostSettingsFile;
    for (const std::string& candidate : {parent_of(folder) + kHostSettingsFile, folder + kHostSettingsFile}) {
        std::string text, value;
        if (!read_whole_file(candidate, text)) continue;
        if (ini_value(text, veltrap::names::kPluginName, veltrap::names::kPrioWhitelistKey, value)) {
            s.prio = value == "1" ? 1 : 0;
            s.prioSource = candidate;
        }
        break;  // the first settings file found is the host's
    }
    return s;
}

}  // namespace dbtool
