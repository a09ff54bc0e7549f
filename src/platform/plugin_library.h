// A spam-check plug-in loaded as its host loads it: the library, its two
// exports, its info record, and the service messages the host sends it.
// For the stand-in host, the test programs and the benchmark. Windows only.
#ifndef VELTRAP_PLATFORM_PLUGIN_LIBRARY_H
#define VELTRAP_PLATFORM_PLUGIN_LIBRARY_H

#include <cstdint>
#include <string>

#include "veltrap_plugin.h"

namespace veltrap {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();  // unloads the library
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library at path (UTF-8) and takes its exports and its info
    // record. False, with error set, when it cannot be loaded or lacks
    // ReceiveService or GetSpamCheckPluginInfo.
    bool load(const std::string& path, std::string& error);

    void* module() const { return module_; }
    // The record GetSpamCheckPluginInfo returned; null until loaded, or when
    // the plug-in gave none.
    const spamcheckplugininfo* info() const { return info_; }

    // ReceiveService with a service message as the host builds it.
    intptr_t receive(std::uint32_t service, std::int16_t param, void* data) const;
    // SVC_HOST_CALLBACK: hands the host's SendService over.
    void hand_over(SendServiceFn sendService) const {
        receive(SVC_HOST_CALLBACK, 0, reinterpret_cast<void*>(sendService));
    }

    // Calls the info record's config without an owner window; false when it
    // showed no window at all (no display to show one on, or a dialog that
    // could not be made).
    bool configure() const;

private:
    void* module_ = nullptr;
    ReceiveServiceFn receiveService_ = nullptr;
    const spamcheckplugininfo* info_ = nullptr;
};

}  // namespace veltrap

#endif
