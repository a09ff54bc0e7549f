#include "plugin_session.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "folders.h"
#include "console_output.h"

namespace host {

PluginSession* PluginSession::current_ = nullptr;

namespace {

std::string windows_error_text(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// An export of the module as the function type it has; the detour through
// void* keeps the compiler from comparing that type with FARPROC's.
template <typename Fn>
Fn export_of(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A text the plug-in hands over, read no further than a sane bound.
std::string plugin_text(const void* data, std::size_t bound) {
    if (data == nullptr) return {};
    const char* text = static_cast<const char*>(data);
    return std::string(text, strnlen(text, bound));
}

}  // namespace

std::string executable_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string folder = mail::wide_to_utf8(std::wstring(path, length < MAX_PATH ? length : 0));
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

PluginSession::PluginSession(std::string hostFolder) : hostFolder_(std::move(hostFolder)) {}

PluginSession::~PluginSession() {
    stop();
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
    if (current_ == this) current_ = nullptr;
}

bool PluginSession::load(std::string& error) {
    const std::string path = plugin_path();
    HMODULE module = LoadLibraryW(mail::utf8_to_wide(path).c_str());
    if (module == nullptr) {
        error = "cannot load the plug-in " + path + ": " + windows_error_text(GetLastError());
        return false;
    }
    module_ = module;
    receiveService_ = export_of<ReceiveServiceFn>(module, "ReceiveService");
    auto getInfo = export_of<GetSpamCheckPluginInfoFn>(module, "GetSpamCheckPluginInfo");
    if (receiveService_ == nullptr || getInfo == nullptr) {
        error = path + " is not a spam-check plug-in: it lacks ReceiveService or GetSpamCheckPluginInfo";
        return false;
    }
    info_ = getInfo();
    if (info_ == nullptr || info_->init == nullptr || info_->free == nullptr || info_->config == nullptr ||
        info_->isSpamHdr == nullptr) {
        error = path + " gave no complete info record";
        info_ = nullptr;
        return false;
    }
    // One section per plug-in, named as the plug-in names itself.
    std::string section(info_->name, strnlen(info_->name, sizeof info_->name));
    if (section.empty()) section = kPluginFile;
    settings_ = std::make_unique<SettingsStore>(hostFolder_ + kSettingsFile, section);
    return true;
}

bool PluginSession::start(std::string& error) {
    current_ = this;
    receive(SVC_HOST_CALLBACK, 0, reinterpret_cast<void*>(&PluginSession::send_service));
    if (info_->init() != 0) {
        error = "the plug-in failed to start (init returned 1): it needs the folder " + data_folder() +
                ", with its activity log writable and its address database valid";
        return false;
    }
    started_ = true;
    return true;
}

void PluginSession::stop() {
    if (!started_) return;
    started_ = false;
    info_->free();
}

intptr_t PluginSession::receive(std::uint32_t service, std::int16_t param, void* data) {
    SERVICEMSG msg{sizeof(SERVICEMSG), "Spamihilator", service, param, 0, data};
    return receiveService_(&msg);
}

void PluginSession::learn(const std::string& headerBlock, bool spam) {
    std::string text = headerBlock;  // the plug-in gets a buffer of its own
    receive(SVC_LEARN, spam ? 1 : 0, text.data());
}

CheckResult PluginSession::check(std::uint32_t msgId, const std::vector<mail::HeaderField>& fields) {
    const mail::HeaderList list(fields);
    CheckResult result;
    checking_ = true;
    checkingId_ = msgId;
    checkResult_ = &result;
    double score = 0.0;
    result.spam = info_->isSpamHdr(msgId, list.get(), &score) != 0;
    result.score = score;
    checking_ = false;
    checkResult_ = nullptr;
    return result;
}

namespace {

// Windows of this thread activated while the hook is set: a window made
// where there is no display to show it on is never activated.
thread_local unsigned windowsShown = 0;

LRESULT CALLBACK count_windows_shown(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) ++windowsShown;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

bool PluginSession::configure() {
    windowsShown = 0;
    HHOOK hook = SetWindowsHookExA(WH_CBT, &count_windows_shown, nullptr, GetCurrentThreadId());
    info_->config(nullptr);
    if (hook == nullptr) return true;  // nothing to tell by
    UnhookWindowsHookEx(hook);
    return windowsShown > 0;
}

std::int32_t VELTRAP_CDECL PluginSession::send_service(SERVICEMSG* msg) {
    if (msg == nullptr || current_ == nullptr) return 1;
    return current_->serve(msg);
}

std::int32_t PluginSession::serve(SERVICEMSG* msg) {
    switch (msg->service) {
        case SVC_REPORT: {
            const std::string report = plugin_text(msg->data, 65536);
            const auto id = static_cast<std::uint16_t>(msg->param);
            if (checking_ && id == static_cast<std::uint16_t>(checkingId_ & 0xFFFFu)) {
                checkResult_->reported = true;
                checkResult_->report = report;
            } else {
                std::printf("report for message %u: %s\n", static_cast<unsigned>(id),
                            report.empty() ? "(none)" : mail::printable(report).c_str());
            }
            return 0;
        }
        case SVC_READ_SETTING:
        case SVC_WRITE_SETTING: {
            auto* request = static_cast<SETTINGREQ*>(msg->data);
            // The module handle tells which plug-in's section the request is for.
            if (request == nullptr || settings_ == nullptr || request->instance != module_) return 1;
            if (msg->service == SVC_READ_SETTING) return settings_->read(request->key, request->value, request->valueSize);
            return settings_->write(request->key, request->value) ? 0 : 1;
        }
        default:
            return 1;  // not a service this host offers
    }
}

}  // namespace host
