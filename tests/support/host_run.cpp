/*
 * Builds a separate folder for each test, named after it and holding copies of the host and the
 * plug-in, then runs the host there and strips the CRs from its output. SetUp sets folder_, on
 * which the paths and the run depend.
 */
#include "names/names.h"
#include "host_run.h"

#include <algorithm>

#include "files.h"
#include "platform/program_files.h"

namespace test {

void HostRunTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have "/" in their names, which Windows would take for a path separator.
    std::replace(name.begin(), name.end(), '/', '_');
    make_folder(exe_folder() + "runs");
    folder_ = exe_folder() + "runs\\" + name;
    remove_tree(folder_);
    make_folder(folder_);
    make_folder(folder_ + "\\plugins");
    ASSERT_TRUE(veltrap::copy_file(exe_folder() + "veltrap-host.exe", host_exe()));
    ASSERT_TRUE(veltrap::copy_file(exe_folder() + veltrap::names::kPluginFile, plugin_file(veltrap::names::kPluginFile)));
}

ProcessResult HostRunTest::host(const std::vector<std::string>& args,
                                const std::function<void(unsigned long)>& whileRunning) {
    ProcessResult result = run_program(host_exe(), args, folder_, ErrorStream::apart, whileRunning);
    result.output = without_cr(result.output);
    result.errors = without_cr(result.errors);
    return result;
}

}  // namespace test
