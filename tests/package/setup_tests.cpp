// veltrap-<version>-setup.exe, beside the release ZIP, run silently as an
// administrator runs it: into a host folder of the test's own under
// ProgramData (a folder Windows virtualises), whose host program is the
// stand-in host from the unpacked ZIP. The test's own APPDATA and
// LOCALAPPDATA hold the manager's settings and the VirtualStore copy.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "manager_window.h"
#include "names/names.h"
#include "package_files.h"
#include "process.h"

namespace {

namespace names = veltrap::names;

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veltrapaddresswarden";
const char kUninstaller[] = "veltrap-uninstall.exe";

std::string shell_folder(int csidl) {
    char path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? std::string(path) + "\\"
                                                                                            : "";
}

// Starts exe with a command line of its own: NSIS reads /D= and _?= only
// unquoted. Its standard error goes to errors, when given. The process's
// handle, or null.
HANDLE start_raw(const std::string& exe, const std::string& arguments, HANDLE errors = nullptr) {
    std::string line = "\"" + exe + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (errors != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = errors;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, errors != nullptr, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for the process to end and closes its handle: its exit code, or -1.
int exit_code(HANDLE process) {
    if (process == nullptr) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return static_cast<int>(code);
}

// A value of the uninstall key; "(none)" when it or the key is missing.
std::string uninstall_value(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(none)";
    char data[1024] = {};
    DWORD type = 0, size = sizeof data - 1;
    const LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "(none)";
    if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data));
    return std::string(data);
}

// The target a shortcut leads to; "(none)" when it cannot be read.
std::string shortcut_target(const std::string& link) {
    std::string target = "(none)";
    IShellLinkA* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&shellLink))))
        return target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
        char path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(wide, STGM_READ)) && SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, 0)))
            target = path;
        file->Release();
    }
    shellLink->Release();
    return target;
}

BOOL CALLBACK add_text(HWND window, LPARAM texts) {
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof text);
    *reinterpret_cast<std::string*>(texts) += std::string(text) + "\n";
    return TRUE;
}

// The texts of a window and its controls, joined by newlines.
std::string texts_of(HWND window) {
    std::string all;
    add_text(window, reinterpret_cast<LPARAM>(&all));
    EnumChildWindows(window, add_text, reinterpret_cast<LPARAM>(&all));
    return all;
}

struct WindowSearch {
    DWORD process;
    const std::string* phrase;
    HWND found;
};

BOOL CALLBACK find_window_saying(HWND window, LPARAM p) {
    WindowSearch& s = *reinterpret_cast<WindowSearch*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == s.process && IsWindowVisible(window) && texts_of(window).find(*s.phrase) != std::string::npos)
        s.found = window;
    return s.found == nullptr;
}

// A visible top-level window of the process whose texts hold phrase, once
// one shows (at most about 20 s); null when none did.
HWND window_saying(HANDLE process, const std::string& phrase) {
    WindowSearch search{GetProcessId(process), &phrase, nullptr};
    test::wait_for([&] {
        EnumWindows(find_window_saying, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// Presses the button of a dialog (a wizard page's Next, Install or Finish is IDOK).
void press(HWND window, int button) { PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0); }

class Setup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }

    void SetUp() override {
        const std::vector<std::string> top = test::folder_entries(unpacked_);
        ASSERT_EQ(top.size(), 1u) << "the ZIP holds one folder";
        package_ = unpacked_ + top[0] + "\\";
        version_ = test::file_version(package_ + "plugins\\veltrap.dll");
        setup_ = test::exe_folder() + "..\\..\\veltrap-" + version_ + "-setup.exe";
        ASSERT_TRUE(test::path_exists(setup_)) << setup_ << " beside the ZIP";

        const std::string root = shell_folder(CSIDL_COMMON_APPDATA) + "veltrap-setup-tests\\";
        host_ = root + "host\\";
        profile_ = test::exe_folder() + "setup-profile\\";
        test::remove_tree(root);
        test::remove_tree(profile_);
        for (const std::string& folder : {root, host_, host_ + "plugins", profile_, profile_ + "Local", profile_ + "Roaming"})
            test::make_folder(folder);
        test::set_environment("APPDATA", profile_ + "Roaming");
        test::set_environment("LOCALAPPDATA", profile_ + "Local");
        // The host's program: the stand-in, as the ZIP has it.
        test::write_file(host_ + "veltrap-host.exe", *test::read_file(package_ + "veltrap-host.exe"));
        virtualStore_ = profile_ + "Local\\VirtualStore" + host_.substr(2) + "plugins\\";
        menu_ = shell_folder(CSIDL_COMMON_PROGRAMS) + "Veltrapaddresswarden\\";
    }

    void TearDown() override {
        if (test::path_exists(host_ + kUninstaller)) uninstall("/PURGE");
        test::set_environment("APPDATA", "");
        test::set_environment("LOCALAPPDATA", "");
    }

    HANDLE start_setup(const std::string& folder) {
        return start_raw(setup_, "/S /D=" + folder.substr(0, folder.size() - 1));
    }
    int setup(const std::string& folder) { return exit_code(start_setup(folder)); }
    // Run in place (_?=), so that it ends when its work is done; it cannot
    // then delete itself.
    int uninstall(const std::string& options) {
        return exit_code(start_raw(host_ + kUninstaller, "/S " + options + " _?=" + host_.substr(0, host_.size() - 1)));
    }

    test::ProcessResult run_host(const std::vector<std::string>& args) {
        test::ProcessResult result = test::run_program(host_ + "veltrap-host.exe", args, test::exe_folder());
        result.output = test::without_cr(result.output);
        return result;
    }

    // Learns and checks the sample with the installed plug-in as the
    // stand-in host's page shows it.
    void learn_and_check_the_sample() {
        const test::PageExample example =
            test::stand_in_host_example(*test::read_file(package_ + "veltrap-help\\stand-in-host.html"));
        ASSERT_EQ(example.commands.size(), 3u);
        std::string output;
        for (const auto& args : example.commands) {
            const auto result = run_host(args);
            EXPECT_EQ(result.exitCode, 0) << result.errors;
            output += result.output;
        }
        EXPECT_EQ(output, example.output);
    }

    // Every file below the host folder and the VirtualStore copy, and the
    // manager's settings, by path.
    std::set<std::string> files() const {
        std::set<std::string> all;
        for (const std::string& folder : {host_, virtualStore_, profile_})
            for (const std::string& file : test::files_below(folder)) all.insert(folder + test::windows_path(file));
        return all;
    }

    std::string unpacked_ = test::exe_folder() + "inspect\\";
    std::string package_, version_, setup_;
    std::string host_, profile_, virtualStore_, menu_;  // with trailing separators
};

TEST_F(Setup, InstallsThePluginToolsHelpShortcutsAndUninstallKey) {
    ASSERT_EQ(setup(host_), 0);

    // The plug-in in plugins\, the tools and the help beside the host's program.
    std::vector<std::string> expected = {"plugins/veltrap.dll", "veltrap-db.exe", "veltrap-host.exe",
                                         "veltrap-manager.exe", kUninstaller};
    for (const std::string& page : test::files_below(package_ + "veltrap-help")) expected.push_back("veltrap-help/" + page);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::files_below(host_), expected);
    for (const std::string& file : expected) {
        if (file == kUninstaller) continue;
        EXPECT_EQ(test::read_file(host_ + test::windows_path(file)), test::read_file(package_ + test::windows_path(file)))
            << file << " as the ZIP holds it";
    }

    EXPECT_EQ(shortcut_target(menu_ + "Veltrapaddresswarden manager.lnk"), host_ + "veltrap-manager.exe");
    EXPECT_EQ(shortcut_target(menu_ + "Veltrapaddresswarden help.lnk"), host_ + "veltrap-help\\index.html");

    const std::string folder = host_.substr(0, host_.size() - 1);
    EXPECT_EQ(uninstall_value("DisplayName"), "Veltrapaddresswarden");
    EXPECT_EQ(uninstall_value("DisplayVersion"), version_);
    EXPECT_EQ(uninstall_value("Publisher"), "The Veltrapaddresswarden authors");
    EXPECT_EQ(uninstall_value("InstallLocation"), folder);
    EXPECT_EQ(uninstall_value("UninstallString"), "\"" + host_ + kUninstaller + "\"");
    EXPECT_EQ(uninstall_value("QuietUninstallString"), "\"" + host_ + kUninstaller + "\" /S");
    // EstimatedSize is in KB: what was copied.
    std::size_t bytes = 0;
    for (const std::string& file : expected)
        if (file != kUninstaller && file != "veltrap-host.exe") bytes += test::read_file(host_ + test::windows_path(file))->size();
    EXPECT_GE(std::stoul(uninstall_value("EstimatedSize")), bytes / 1024);
    EXPECT_LE(std::stoul(uninstall_value("EstimatedSize")), bytes / 1024 + 64);

    // The host's program learns and checks with the installed plug-in; the
    // installed tool and manager, started from the host's folder, find its
    // database.
    learn_and_check_the_sample();
    const std::string database = host_ + "plugins\\veltrap.dat";
    const auto bytesOfDatabase = test::read_file(database);
    ASSERT_TRUE(bytesOfDatabase.has_value());
    const auto verify = test::run_program(host_ + "veltrap-db.exe", {"verify"}, host_);
    EXPECT_EQ(test::without_cr(verify.output),
              database + ": sound, 12 records in " + std::to_string(bytesOfDatabase->size()) + " bytes\n");
    test::ManagerWindow manager;
    ASSERT_TRUE(manager.start(host_)) << "the installed veltrap-manager.exe's window did not appear";
    EXPECT_EQ(manager.rows(), 12);
    EXPECT_TRUE(manager.close());
}

TEST_F(Setup, RefusesAFolderWithoutPlugins) {
    const std::string folder = host_ + "elsewhere\\";
    test::make_folder(folder);
    const std::string said = test::exe_folder() + "setup-errors.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE errors = CreateFileA(said.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(errors, INVALID_HANDLE_VALUE);
    const int code = exit_code(start_raw(setup_, "/S /D=" + folder.substr(0, folder.size() - 1), errors));
    CloseHandle(errors);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(test::read_file(said), folder.substr(0, folder.size() - 1) +
                                         " has no plugins folder, so it is not Spamihilator's folder. Choose the folder "
                                         "that holds Spamihilator.exe and its plugins folder.\r\n");
    EXPECT_TRUE(test::folder_entries(folder).empty());
    EXPECT_EQ(uninstall_value("DisplayName"), "(none)");
    EXPECT_FALSE(test::path_exists(menu_));
}

// An install over an older one replaces its programs and help, and keeps
// what was learned.
TEST_F(Setup, ASecondSetupOverTheFirstKeepsWhatWasLearned) {
    ASSERT_EQ(setup(host_), 0);
    learn_and_check_the_sample();
    const auto learned = test::read_file(host_ + "plugins\\veltrap.dat");
    const std::set<std::string> before = files();
    // What an older version left: other programs, a page this one has not.
    for (const char* program : {"plugins\\veltrap.dll", "veltrap-db.exe", "veltrap-manager.exe"})
        test::write_file(host_ + program, "an older version");
    test::write_file(host_ + "veltrap-help\\gone.html", "<p>an older page</p>");

    ASSERT_EQ(setup(host_), 0);
    EXPECT_EQ(test::read_file(host_ + "plugins\\veltrap.dat"), learned);
    EXPECT_EQ(files(), before);
    for (const char* program : {"plugins\\veltrap.dll", "veltrap-db.exe", "veltrap-manager.exe"})
        EXPECT_EQ(test::read_file(host_ + program), test::read_file(package_ + program)) << program;
    EXPECT_EQ(uninstall_value("DisplayVersion"), version_);
}

// The uninstaller takes away what setup installed. What the programs made
// stays byte for byte unless /PURGE is given, and then goes, wherever the
// programs made it: beside the host, in its VirtualStore copy, and the
// manager's settings.
TEST_F(Setup, UninstallKeepsWhatWasLearnedAndPurgeRemovesIt) {
    const std::set<std::string> host = files();
    ASSERT_EQ(setup(host_), 0);
    learn_and_check_the_sample();
    // A change by the tool: the database's backup and lock file; a dated backup.
    EXPECT_EQ(test::run_program(host_ + "veltrap-db.exe", {"remove", "dana.shop@home.example"}, host_).exitCode, 0);
    EXPECT_EQ(test::run_program(host_ + "veltrap-db.exe", {"backup"}, host_).exitCode, 0);
    test::ManagerWindow manager;
    ASSERT_TRUE(manager.start(host_));
    EXPECT_TRUE(manager.close());
    DeleteFileA((host_ + "manager-output.txt").c_str());  // the test's own record of its output
    // What the user, the manager's ignore list, the configuration's export
    // and the stand-in's settings leave, and a host run without
    // administrator rights in the VirtualStore copy.
    for (const std::string& file :
         {std::string(names::kIgnoreFile), names::backup_path(names::kIgnoreFile),
          std::string(names::kIgnoreFile) + names::kLockSuffix, std::string(names::kExportFile)})
        test::write_file(host_ + "plugins\\" + file, "list@home.example\r\n");
    test::write_file(host_ + names::kHostSettingsFile, "[Veltrapaddresswarden]\r\nPrioWhitelist=0\r\n");
    std::string store = profile_ + "Local";  // each folder of the copy's path in turn
    for (std::size_t at = virtualStore_.find('\\', store.size() + 1); at != std::string::npos;
         at = virtualStore_.find('\\', at + 1))
        test::make_folder(virtualStore_.substr(0, at));
    for (const std::string& file : test::folder_entries(host_ + "plugins"))
        if (file != names::kPluginFile) test::write_file(virtualStore_ + file, *test::read_file(host_ + "plugins\\" + file));
    test::write_file(virtualStore_ + "..\\" + names::kHostSettingsFile, "[Veltrapaddresswarden]\r\n");

    std::set<std::string> installed = {host_ + "plugins\\veltrap.dll", host_ + "veltrap-db.exe", host_ + "veltrap-manager.exe"};
    for (const std::string& page : test::files_below(host_ + "veltrap-help"))
        installed.insert(host_ + "veltrap-help\\" + test::windows_path(page));
    std::map<std::string, std::string> made;
    for (const std::string& file : files())
        if (!host.count(file) && !installed.count(file) && file != host_ + kUninstaller) made[file] = *test::read_file(file);
    for (const char* file : {"veltrap.dat", "veltrap.dat.bak", "veltrap.dat.lock", "veltrap_log.txt", "veltrap_addresses.txt"})
        EXPECT_TRUE(made.count(host_ + "plugins\\" + file)) << file << " was made";
    EXPECT_TRUE(made.count(profile_ + "Roaming\\Veltrapaddresswarden\\veltrap-manager.ini"));
    EXPECT_TRUE(std::any_of(made.begin(), made.end(),
                            [&](const auto& file) { return file.first.rfind(host_ + "plugins\\veltrap-backup-", 0) == 0; }))
        << "the dated backup was made";

    ASSERT_EQ(uninstall(""), 0);
    std::set<std::string> left = host;
    left.insert(host_ + kUninstaller);  // run in place
    for (const auto& [file, bytes] : made) {
        left.insert(file);
        EXPECT_EQ(test::read_file(file), bytes) << file << " is kept byte for byte";
    }
    EXPECT_EQ(files(), left);
    EXPECT_EQ(uninstall_value("DisplayName"), "(none)");
    EXPECT_FALSE(test::path_exists(menu_));

    ASSERT_EQ(setup(host_), 0);
    ASSERT_EQ(uninstall("/PURGE"), 0);
    std::set<std::string> bare = host;
    bare.insert(host_ + kUninstaller);
    EXPECT_EQ(files(), bare);
}

// Setup waits while a host holds the plug-in loaded, and goes on once it lets it go.
TEST_F(Setup, WaitsForTheHostToClose) {
    ASSERT_EQ(setup(host_), 0);
    const HMODULE plugin = LoadLibraryA((host_ + "plugins\\veltrap.dll").c_str());
    ASSERT_NE(plugin, nullptr);
    DeleteFileA((host_ + "veltrap-db.exe").c_str());
    const HANDLE process = start_setup(host_);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 3000), static_cast<DWORD>(WAIT_TIMEOUT)) << "setup went on";
    EXPECT_FALSE(test::path_exists(host_ + "veltrap-db.exe"));
    FreeLibrary(plugin);
    EXPECT_EQ(exit_code(process), 0);
    EXPECT_TRUE(test::path_exists(host_ + "veltrap-db.exe"));
}

// The wizard as a user meets it: the folder page refuses a folder without
// plugins and says why; setup asks while a host holds the plug-in and goes
// on after Retry; the uninstaller asks whether to keep what was learned.
TEST_F(Setup, WindowsSayWhyAndAsk) {
    const std::string elsewhere = host_ + "elsewhere";
    test::make_folder(elsewhere);
    HANDLE process = start_raw(setup_, "/D=" + elsewhere);
    ASSERT_NE(process, nullptr);
    HWND wizard = window_saying(process, "Spamihilator's folder");
    ASSERT_NE(wizard, nullptr) << "the folder page";
    press(wizard, IDOK);
    HWND refusal = window_saying(process, "has no plugins folder");
    ASSERT_NE(refusal, nullptr) << "setup says why it refuses the folder";
    EXPECT_NE(texts_of(refusal).find(elsewhere + " has no plugins folder"), std::string::npos) << texts_of(refusal);
    TerminateProcess(process, 1);
    exit_code(process);
    EXPECT_TRUE(test::folder_entries(elsewhere).empty());

    ASSERT_EQ(setup(host_), 0);
    learn_and_check_the_sample();
    const auto learned = test::read_file(host_ + "plugins\\veltrap.dat");
    HMODULE plugin = LoadLibraryA((host_ + "plugins\\veltrap.dll").c_str());
    ASSERT_NE(plugin, nullptr);
    process = start_raw(setup_, "/D=" + host_.substr(0, host_.size() - 1));
    wizard = window_saying(process, "Spamihilator's folder");
    ASSERT_NE(wizard, nullptr);
    press(wizard, IDOK);
    HWND running = window_saying(process, "Spamihilator is running");
    ASSERT_NE(running, nullptr) << "setup asks to close the host";
    FreeLibrary(plugin);
    press(running, IDRETRY);
    HWND finished = window_saying(process, "is installed");
    ASSERT_NE(finished, nullptr) << "the finish page";
    press(finished, IDOK);
    EXPECT_EQ(exit_code(process), 0);
    EXPECT_EQ(test::read_file(host_ + "plugins\\veltrap.dat"), learned);

    // Uninstalling: Yes keeps what was learned; the default button is Yes.
    for (const int answer : {IDYES, IDNO}) {
        if (answer == IDNO) {
            ASSERT_EQ(setup(host_), 0);
        }
        process = start_raw(host_ + kUninstaller, "_?=" + host_.substr(0, host_.size() - 1));
        HWND confirm = window_saying(process, "will be uninstalled");
        ASSERT_NE(confirm, nullptr) << "the uninstaller's first page";
        press(confirm, IDOK);
        HWND question = window_saying(process, "Keep what Veltrapaddresswarden learned?");
        ASSERT_NE(question, nullptr) << "the uninstaller asks";
        if (answer == IDYES) {
            EXPECT_EQ(GetWindowLongA(GetDlgItem(question, IDYES), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        }
        press(question, answer);
        HWND done = window_saying(process, "Completed");
        ASSERT_NE(done, nullptr);
        press(done, IDOK);
        EXPECT_EQ(exit_code(process), 0);
        EXPECT_EQ(test::read_file(host_ + "plugins\\veltrap.dat"), answer == IDYES ? learned : std::nullopt);
        EXPECT_FALSE(test::path_exists(host_ + "plugins\\veltrap.dll"));
    }
}

}  // namespace
