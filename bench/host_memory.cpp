// veltrap-host-memory HOST.exe: the peak working set of the stand-in host
// learning a generated 120 MB mbox, as a figure. The host runs in a folder
// of its own (a copy of it and of plugins\veltrap.dll from beside this
// program), so that it learns into a database of its own.
#include <cstdio>
#include <string>

#include "large_mbox.h"
#include "names/names.h"
#include "platform/console.h"
#include "platform/program_files.h"
#include "platform/wide_text.h"
#include "process.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: veltrap-host-memory HOST.exe\n", stderr);
        return 2;
    }
    const std::string own = veltrap::executable_folder();
    const std::string folder = own + "host_memory";
    const std::string mbox = folder + "\\large.mbox";
    const std::string plugins = veltrap::names::plugins_folder(folder + "\\");
    const std::string host = folder + "\\veltrap-host.exe";
    veltrap::remove_file(plugins + veltrap::names::kDatabaseFile);
    if (!veltrap::make_folder(folder) || !veltrap::make_folder(folder + "\\" + veltrap::names::kPluginsFolder) ||
        !veltrap::copy_file(veltrap::ansi_to_utf8(argv[1]), host) ||
        !veltrap::copy_file(veltrap::names::plugins_folder(own) + veltrap::names::kPluginFile,
                            plugins + veltrap::names::kPluginFile) ||
        !bench::write_large_mbox(mbox)) {
        std::fprintf(stderr, "veltrap-host-memory: cannot prepare %s\n", folder.c_str());
        return 1;
    }
    std::size_t peak = 0;
    const int exitCode = test::run_program(host, {"learn", "--ham", mbox}, folder, test::ErrorStream::merged,
                                           [&](unsigned long processId) {
                                               peak = bench::sample_peak_working_set(processId);
                                           }).exitCode;
    veltrap::remove_file(mbox);
    if (peak == 0 || exitCode != 0) {
        std::fprintf(stderr, "veltrap-host-memory: the host failed (exit status %d) or its working set could not "
                             "be read\n", exitCode);
        return 1;
    }
    std::printf("peak working set of veltrap-host learning a %.0f MB mbox of %d messages: %.1f MB\n",
                bench::kLargeMboxMegabytes, bench::kLargeMboxMessages, static_cast<double>(peak) / 1048576.0);
    return 0;
}
