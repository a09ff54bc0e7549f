// The plug-in as the host drives it: veltrap.dll loaded from the plugins
// folder beside the host's executable, its info record, the host's
// SendService with the settings store, and the calls for learning, checking
// and configuring.
#ifndef VELTRAP_HOST_PLUGIN_SESSION_H
#define VELTRAP_HOST_PLUGIN_SESSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "header_list.h"
#include "mail_reader.h"
#include "names/names.h"
#include "platform/console.h"
#include "platform/plugin_library.h"
#include "settings_store.h"
#include "veltrap_plugin.h"

namespace host {

struct CheckResult {
    bool spam = false;
    double score = 0.0;
    bool reported = false;  // whether the plug-in sent SVC_REPORT for the message
    std::string report;     // the addresses it reported
};

// The folder of the running executable, in UTF-8, with a trailing backslash.
using veltrap::executable_folder;

class PluginSession {
public:
    explicit PluginSession(std::string hostFolder);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    std::string plugin_path() const { return data_folder() + veltrap::names::kPluginFile; }
    std::string data_folder() const { return veltrap::names::plugins_folder(hostFolder_); }

    // Loads the library and takes its info record; false with error set when
    // that fails.
    bool load(std::string& error);
    // Hands over SendService, then calls init; false with error set when
    // init reports that the plug-in is not ready.
    bool start(std::string& error);
    // Calls free once, when start succeeded.
    void stop();

    void learn(const std::string& headerBlock, bool spam);
    CheckResult check(std::uint32_t msgId, const std::vector<mail::HeaderField>& fields);
    // Calls the plug-in's config; false when it showed no window at all
    // (no display to show one on, or a dialog that could not be made).
    bool configure();

    const SettingsStore& settings() const { return *settings_; }
    // The loaded library, for a caller that calls the plug-in from threads
    // of its own.
    const veltrap::PluginLibrary& library() const { return library_; }

private:
    static std::int32_t VELTRAP_CDECL send_service(SERVICEMSG* msg);
    std::int32_t serve(SERVICEMSG* msg);

    std::string hostFolder_;
    veltrap::PluginLibrary library_;
    const spamcheckplugininfo* info_ = nullptr;
    std::unique_ptr<SettingsStore> settings_;
    bool started_ = false;
    // The message being checked, so that its report can be told from others.
    bool checking_ = false;
    std::uint32_t checkingId_ = 0;
    CheckResult* checkResult_ = nullptr;

    static PluginSession* current_;  // the session whose plug-in SendService serves
};

}  // namespace host

#endif
