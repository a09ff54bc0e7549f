/*
 * Lets a test drive the plug-in, either loaded into its own process or through a separate probe
 * program. Headers owns the strings that its C-style fields point to, and get() links those fields
 * into the list that a check receives.
 */
#include "plugin_harness.h"

#include "files.h"
#include "platform/program_files.h"
#include "names/names.h"
#include "recording_host.h"

namespace test {

LoadedPlugin::LoadedPlugin() {
    std::string error;
    library_.load(exe_folder() + veltrap::names::kPluginFile, error);
}

void LoadedPlugin::hand_over_recording_host() { hand_over(&recording_host::send_service); }

Headers::Headers(std::initializer_list<std::pair<std::string, std::string>> fields) {
    for (const auto& [name, value] : fields) add(name, value);
}

// The raw pointers stay valid because a deque does not move its elements when it grows at the end;
// a vector could move short strings and leave them dangling.
Headers& Headers::add(const std::string& name, const std::string& value) {
    texts_.push_back(name);
    const char* n = texts_.back().c_str();
    texts_.push_back(value);
    const char* v = texts_.back().c_str();
    fields_.push_back(HDRFIELD{n, v, nullptr, nullptr});
    return *this;
}

Headers& Headers::add_nullable(const std::optional<std::string>& name, const std::optional<std::string>& value) {
    const char* n = nullptr;
    const char* v = nullptr;
    if (name) n = texts_.emplace_back(*name).c_str();
    if (value) v = texts_.emplace_back(*value).c_str();
    fields_.push_back(HDRFIELD{n, v, nullptr, nullptr});
    return *this;
}

// Links are set anew on each call, so after a further add() get() must be called again to include
// the new field.
const MSGHDR* Headers::get() {
    for (std::size_t i = 0; i + 1 < fields_.size(); ++i) fields_[i].next = &fields_[i + 1];
    if (!fields_.empty()) fields_.back().next = nullptr;
    msg_.first = fields_.empty() ? nullptr : &fields_.front();
    return &msg_;
}

ProcessResult run_probe(const std::string& folder, const std::vector<std::string>& commands) {
    const std::string exe = folder + "\\h.exe";
    if (!veltrap::copy_file(exe_folder() + "probe_host.exe", exe)) return ProcessResult{};
    std::vector<std::string> args{exe_folder() + veltrap::names::kPluginFile};
    args.insert(args.end(), commands.begin(), commands.end());
    return run_program(exe, args, folder, ErrorStream::merged);
}

}  // namespace test
