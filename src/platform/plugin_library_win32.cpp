#include "platform/plugin_library.h"

#include <windows.h>

#include "names/names.h"
#include "platform/program_files.h"
#include "platform/wide_text.h"

namespace veltrap {

namespace {

// An export of the module as the function type it has; the detour through
// void* keeps the compiler from comparing that type with FARPROC's.
template <typename Fn>
Fn export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Windows of this thread activated while the hook is set: a window made
// where there is no display to show it on is never activated.
thread_local unsigned windowsShown = 0;

LRESULT CALLBACK count_windows_shown(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) ++windowsShown;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

PluginLibrary::~PluginLibrary() {
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

bool PluginLibrary::load(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(utf8_to_wide(path).c_str());
    if (module == nullptr) {
        error = "cannot load the plug-in " + path + ": " + windows_error_text(GetLastError());
        return false;
    }
    module_ = module;
    receiveService_ = export_of<ReceiveServiceFn>(module, "ReceiveService");
    auto getInfo = export_of<GetSpamCheckPluginInfoFn>(module, "GetSpamCheckPluginInfo");
    if (receiveService_ == nullptr || getInfo == nullptr) {
        receiveService_ = nullptr;
        error = path + " is not a spam-check plug-in: it lacks ReceiveService or GetSpamCheckPluginInfo";
        return false;
    }
    info_ = getInfo();
    return true;
}

bool PluginLibrary::configure() const {
    windowsShown = 0;
    HHOOK hook = SetWindowsHookExA(WH_CBT, &count_windows_shown, nullptr, GetCurrentThreadId());
    info_->config(nullptr);
    if (hook == nullptr) return true;  // nothing to tell by
    UnhookWindowsHookEx(hook);
    return windowsShown > 0;
}

intptr_t PluginLibrary::receive(std::uint32_t service, std::int16_t param, void* data) const {
    SERVICEMSG msg{sizeof(SERVICEMSG), names::kHostName, service, param, 0, data};
    return receiveService_(&msg);
}

}  // namespace veltrap
