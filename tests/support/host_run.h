// The stand-in host run as a user runs it: each test gets a folder of its own
// with veltrap-host.exe and plugins\veltrap.dll copied from beside the test
// program, and runs the host there in a fresh process.
#ifndef VELTRAP_TEST_HOST_RUN_H
#define VELTRAP_TEST_HOST_RUN_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace test {

class HostRunTest : public ::testing::Test {
protected:
    // Makes exe_folder() + "runs\<suite>.<test>" afresh, with the host and the plug-in in it.
    void SetUp() override;

    std::string host_exe() const { return folder_ + "\\veltrap-host.exe"; }
    std::string plugin_file(const std::string& name) const { return folder_ + "\\plugins\\" + name; }

    // Runs the host in the folder; stdout and stderr come back apart, with CR LF made LF.
    ProcessResult host(const std::vector<std::string>& args,
                       const std::function<void(unsigned long)>& whileRunning = nullptr);

    std::string folder_;
};

}  // namespace test

#endif
