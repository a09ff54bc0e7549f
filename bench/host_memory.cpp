// veltrap-host-memory HOST.exe: the peak working set of the stand-in host
// learning a generated 120 MB mbox, as a figure. The host runs in a folder
// of its own (a copy of it and of plugins\veltrap.dll from beside this
// program), so that it learns into a database of its own.
#include <windows.h>

#include <cstdio>
#include <string>

#include "large_mbox.h"
#include "names/names.h"

namespace {

std::string own_folder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Runs the command line in folder with its output thrown away and returns
// its peak working set; the exit status goes to exitCode.
std::size_t run_measured(std::string commandLine, const std::string& folder, DWORD& exitCode) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
        CloseHandle(nul);
        return 0;
    }
    const std::size_t peak = bench::sample_peak_working_set(process.dwProcessId);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(nul);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: veltrap-host-memory HOST.exe\n", stderr);
        return 2;
    }
    const std::string folder = own_folder() + "host_memory";
    const std::string mbox = folder + "\\large.mbox";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string plugins = veltrap::names::plugins_folder(folder + "\\");
    CreateDirectoryA((folder + "\\" + veltrap::names::kPluginsFolder).c_str(), nullptr);
    DeleteFileA((plugins + veltrap::names::kDatabaseFile).c_str());
    if (!CopyFileA(argv[1], (folder + "\\veltrap-host.exe").c_str(), FALSE) ||
        !CopyFileA((veltrap::names::plugins_folder(own_folder()) + veltrap::names::kPluginFile).c_str(),
                   (plugins + veltrap::names::kPluginFile).c_str(), FALSE) ||
        !bench::write_large_mbox(mbox)) {
        std::fprintf(stderr, "veltrap-host-memory: cannot prepare %s\n", folder.c_str());
        return 1;
    }
    DWORD exitCode = 1;
    const std::size_t peak =
        run_measured("\"" + folder + "\\veltrap-host.exe\" learn --ham \"" + mbox + "\"", folder, exitCode);
    DeleteFileA(mbox.c_str());
    if (peak == 0 || exitCode != 0) {
        std::fprintf(stderr, "veltrap-host-memory: the host failed (exit status %lu) or its working set could not "
                             "be read\n", static_cast<unsigned long>(exitCode));
        return 1;
    }
    std::printf("peak working set of veltrap-host learning a %.0f MB mbox of %d messages: %.1f MB\n",
                bench::kLargeMboxMegabytes, bench::kLargeMboxMessages, static_cast<double>(peak) / 1048576.0);
    return 0;
}
