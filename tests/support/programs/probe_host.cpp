// A small host for tests that need a process of their own (module state
// lives as long as the process) or a data folder at a given path. It loads
// the plug-in named by its first argument and runs the commands that follow,
// printing one line for each and for every message the plug-in sends:
//
//   callback          hand over SendService
//   setting=VALUE     answer setting reads with 0 and VALUE
//   init | free       call the entry point
//   learn=V=FILE      SVC_LEARN with the file's bytes and verdict V
//   check=ID=FILE     isSpamHdr with headers read from FILE ("Name: value" lines)
//   config            the config entry point without an owner window (the dialog)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plugin_library.h"
#include "veltrap_plugin.h"

namespace {

std::string settingValue;
bool settingStored = false;

std::int32_t VELTRAP_CDECL print_service(SERVICEMSG* msg) {
    std::printf("send service=%08X param=%d size=%u name=%s", msg->service, msg->param, msg->size,
                msg->name != nullptr ? msg->name : "(null)");
    std::int32_t result = 0;
    if (msg->service == SVC_REPORT) {
        std::printf(" report=[%s]", static_cast<const char*>(msg->data));
    } else if (msg->service == SVC_READ_SETTING || msg->service == SVC_WRITE_SETTING) {
        auto* request = static_cast<SETTINGREQ*>(msg->data);
        std::printf(" key=%s", request->key);
        if (msg->service == SVC_WRITE_SETTING) {
            std::printf(" value=%s", request->value);
        } else if (settingStored) {
            std::memcpy(request->value, settingValue.c_str(), std::min<size_t>(settingValue.size() + 1, request->valueSize));
        } else {
            result = 1;
        }
    }
    std::printf("\n");
    std::fflush(stdout);
    return result;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    veltrap::PluginLibrary plugin;
    std::string error;
    if (!plugin.load(argv[1], error)) {
        std::printf("cannot load %s\n", argv[1]);
        return 3;
    }
    const spamcheckplugininfo* info = plugin.info();

    for (int i = 2; i < argc; ++i) {
        const std::string command = argv[i];
        const std::size_t eq = command.find('=');
        const std::string verb = command.substr(0, eq);
        const std::string rest = eq == std::string::npos ? "" : command.substr(eq + 1);
        if (verb == "callback") {
            plugin.hand_over(&print_service);
        } else if (verb == "setting") {
            settingValue = rest;
            settingStored = true;
        } else if (verb == "init") {
            std::printf("init %d\n", info->init());
        } else if (verb == "free") {
            info->free();
            std::printf("free\n");
        } else if (verb == "config") {
            info->config(nullptr);
            std::printf("config\n");
        } else if (verb == "learn") {
            const std::size_t eq2 = rest.find('=');
            std::string text = read_all(rest.substr(eq2 + 1));
            const auto verdict = static_cast<std::int16_t>(std::atoi(rest.substr(0, eq2).c_str()));
            std::printf("learn %d\n", static_cast<int>(plugin.receive(SVC_LEARN, verdict, text.data())));
        } else if (verb == "check") {
            const std::size_t eq2 = rest.find('=');
            std::istringstream lines(read_all(rest.substr(eq2 + 1)));
            std::vector<std::string> texts;
            std::string line;
            while (std::getline(lines, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::size_t colon = line.find(": ");
                if (colon == std::string::npos) continue;
                texts.push_back(line.substr(0, colon));
                texts.push_back(line.substr(colon + 2));
            }
            std::vector<HDRFIELD> fields(texts.size() / 2);
            for (std::size_t f = 0; f < fields.size(); ++f)
                fields[f] = HDRFIELD{texts[2 * f].c_str(), texts[2 * f + 1].c_str(), nullptr,
                                     f + 1 < fields.size() ? &fields[f + 1] : nullptr};
            MSGHDR hdr{fields.empty() ? nullptr : &fields[0]};
            double score = -1.0;
            const int verdict = info->isSpamHdr(static_cast<std::uint32_t>(std::strtoul(rest.c_str(), nullptr, 10)),
                                                &hdr, &score);
            std::printf("check %d score %.1f\n", verdict, score);
        } else {
            std::printf("unknown command %s\n", command.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
