// The plug-in as the host sees it: veltrap.dll loaded from beside the test
// program, its exports and the entry points of its info record. Each
// LoadedPlugin loads the library afresh, so its module state starts at zero.
#ifndef VELTRAP_TEST_PLUGIN_HARNESS_H
#define VELTRAP_TEST_PLUGIN_HARNESS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "names/names.h"
#include "platform/plugin_library.h"
#include "process.h"
#include "veltrap_plugin.h"

namespace test {

class LoadedPlugin {
public:
    LoadedPlugin();  // loads exe_folder() + "veltrap.dll"; check loaded()
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const { return info() != nullptr; }
    void* module() const { return library_.module(); }
    const spamcheckplugininfo* info() const { return library_.info(); }

    intptr_t receive(std::uint32_t service, std::int16_t param, void* data) {
        return library_.receive(service, param, data);
    }
    // SVC_HOST_CALLBACK with the recording host (or any other function).
    void hand_over_recording_host();
    void hand_over(SendServiceFn fn) { library_.hand_over(fn); }
    intptr_t learn(const char* headerBlock, std::int16_t verdict) {
        return receive(SVC_LEARN, verdict, const_cast<char*>(headerBlock));
    }

    int init() { return info()->init(); }
    void free() { info()->free(); }
    void config(void* parent) { info()->config(parent); }
    int check(std::uint32_t msgId, const MSGHDR* hdr, double* score) { return info()->isSpamHdr(msgId, hdr, score); }

private:
    veltrap::PluginLibrary library_;
};

// A header list as the host builds it, kept alive as long as the object.
class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<std::pair<std::string, std::string>> fields);
    Headers& add(const std::string& name, const std::string& value);
    // A header whose name or value pointer may be null, as a careless host may send it.
    Headers& add_nullable(const std::optional<std::string>& name, const std::optional<std::string>& value);
    const MSGHDR* get();

private:
    std::deque<std::string> texts_;
    std::deque<HDRFIELD> fields_;
    MSGHDR msg_{};
};

// Runs probe_host.exe copied to <folder>\h.exe, in a fresh process, with
// veltrap.dll from beside this test program and the given commands; its
// stdout and stderr both go to output.
ProcessResult run_probe(const std::string& folder, const std::vector<std::string>& commands);

}  // namespace test

#endif
