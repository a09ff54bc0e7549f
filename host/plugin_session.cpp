/*
 * Drives one spam-check plug-in through its life: load takes the info record and opens the
 * settings section, start installs the host callback and runs init, and stop runs free. The
 * plug-in's calls back enter through a static function, which finds the session in current_ and
 * passes the message to serve. During check, serve writes the report into the result that check is
 * building, so the two share checkResult_. load must succeed before any call that uses info_.
 */
#include "plugin_session.h"

#include <cstdio>
#include <cstring>

#include "platform/program_files.h"
#include "console_output.h"

namespace host {

PluginSession* PluginSession::current_ = nullptr;

namespace {

// A text the plug-in hands over, read no further than a sane bound.
std::string plugin_text(const void* data, std::size_t bound) {
    // A null pointer becomes an empty text, which serve prints as "(none)". strnlen keeps the read
    // within bound when no NUL turns up.
    if (data == nullptr) return {};
    const char* text = static_cast<const char*>(data);
    return std::string(text, strnlen(text, bound));
}

}  // namespace

PluginSession::PluginSession(std::string hostFolder) : hostFolder_(std::move(hostFolder)) {}

PluginSession::~PluginSession() {
    // The members are destroyed after this body, so free still runs while library_ and settings_
    // exist.
    stop();
    if (current_ == this) current_ = nullptr;
}

bool PluginSession::load(std::string& error) {
    const std::string path = plugin_path();
    if (!library_.load(path, error)) return false;
    info_ = library_.info();
    // The later calls go through these pointers without testing them, so a record lacking one is
    // refused here.
    if (info_ == nullptr || info_->init == nullptr || info_->free == nullptr || info_->config == nullptr ||
        info_->isSpamHdr == nullptr) {
        error = path + " gave no complete info record";
        info_ = nullptr;
        return false;
    }
    // One section per plug-in, named as the plug-in names itself.
    std::string section(info_->name, strnlen(info_->name, sizeof info_->name));
    if (section.empty()) section = veltrap::names::kPluginFile;
    settings_ = std::make_unique<SettingsStore>(hostFolder_ + veltrap::names::kHostSettingsFile, section);
    return true;
}

bool PluginSession::start(std::string& error) {
    // Set before the callback is handed over, because send_service answers 1 while there is no
    // current session, and init may already ask for settings.
    current_ = this;
    library_.hand_over(&PluginSession::send_service);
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
    // Cleared before free runs, so a second stop, such as the destructor's, does nothing.
    started_ = false;
    info_->free();
}

void PluginSession::learn(const std::string& headerBlock, bool spam) {
    std::string text = headerBlock;  // the plug-in gets a buffer of its own
    library_.receive(SVC_LEARN, spam ? 1 : 0, text.data());
}

CheckResult PluginSession::check(std::uint32_t msgId, const std::vector<mail::HeaderField>& fields) {
    const mail::HeaderList list(fields);
    CheckResult result;
    checking_ = true;
    checkingId_ = msgId;
    // Points at a local, so it holds only until isSpamHdr returns and is reset below.
    checkResult_ = &result;
    double score = 0.0;
    result.spam = info_->isSpamHdr(msgId, list.get(), &score) != 0;
    result.score = score;
    checking_ = false;
    checkResult_ = nullptr;
    return result;
}

bool PluginSession::configure() { return library_.configure(); }

std::int32_t VELTRAP_CDECL PluginSession::send_service(SERVICEMSG* msg) {
    if (msg == nullptr || current_ == nullptr) return 1;
    return current_->serve(msg);
}

std::int32_t PluginSession::serve(SERVICEMSG* msg) {
    switch (msg->service) {
        case SVC_REPORT: {
            const std::string report = plugin_text(msg->data, 65536);
            const auto id = static_cast<std::uint16_t>(msg->param);
            // Only the low 16 bits of the id travel, in a signed field: id 0x19000 arrives as
            // -28672, the cast makes it 0x9000 again, and that equals the masked checkingId_.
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
            if (request == nullptr || settings_ == nullptr || request->instance != library_.module()) return 1;
            if (msg->service == SVC_READ_SETTING) return settings_->read(request->key, request->value, request->valueSize);
            // write answers true for success, while the plug-in expects 0, hence the inversion;
            // read already answers in the plug-in's terms.
            return settings_->write(request->key, request->value) ? 0 : 1;
        }
        default:
            return 1;  // not a service this host offers
    }
}

}  // namespace host
