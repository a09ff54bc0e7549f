// The configuration dialog, opened through config as the host opens it and
// worked from a second thread under the virtual display: what it shows,
// what OK stores at the host, and that every way out but OK changes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "names/names.h"
#include "dialog_driver.h"
#include "files.h"
#include "plugin_harness.h"
#include "recording_host.h"
#include "resource.h"

namespace {

using test::DialogRun;
namespace host = test::recording_host;

struct Action {
    const char* name;
    std::function<void(HWND)> act;
};

const Action kClickOk{"OK button", [](HWND d) { test::click(d, IDOK); }};
const Action kEnter{"Enter key", [](HWND d) { test::press_key(d, VK_RETURN); }};
const Action kClickCancel{"Cancel button", [](HWND d) { test::click(d, IDCANCEL); }};
const Action kEscape{"Escape key", [](HWND d) { test::press_key(d, VK_ESCAPE); }};
const Action kCloseBox{"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }};
const Action kClose{"WM_CLOSE", [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }};

// Clicks the check box, then does what the action does.
std::function<void(HWND)> toggle_then(const Action& action) {
    return [&action](HWND d) {
        test::click(d, IDC_PRIO_WHITELIST);
        action.act(d);
    };
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.loaded());
        test::reset_data_folder();
        host::reset();
    }

    // Starts the plug-in with the recording host, whose stored setting is
    // stored ("1" or "0"), and forgets the setting read.
    void start(const char* stored) {
        plugin.hand_over_recording_host();
        host::answer_reads(0, std::string(stored, 2));
        ASSERT_EQ(plugin.init(), 0);
        host::reset();
    }

    DialogRun open(const std::function<void(HWND)>& act) {
        DialogRun run = test::run_config_dialog(plugin, act);
        EXPECT_TRUE(run.opened) << "the dialog did not appear";
        EXPECT_TRUE(run.closed) << "the dialog did not close by itself";
        return run;
    }

    // The one message config sent: a setting write of PrioWhitelist.
    void expect_one_write(const std::string& value) {
        ASSERT_EQ(host::messages().size(), 1u);
        const test::RecordedMessage& m = host::messages()[0];
        EXPECT_EQ(m.service, SVC_WRITE_SETTING);
        EXPECT_EQ(m.size, 20u);
        EXPECT_EQ(m.name, veltrap::names::kHostName);
        EXPECT_EQ(m.param, 0);
        EXPECT_EQ(m.requestSize, 20u);
        EXPECT_EQ(m.instance, plugin.module());
        EXPECT_EQ(m.key, veltrap::names::kPrioWhitelistKey);
        EXPECT_EQ(m.value, value);
    }

    static std::string export_path() { return test::data_file(veltrap::names::kExportFile); }

    test::LoadedPlugin plugin;
};

TEST_F(DialogTest, OkUntouchedStoresTheSettingAsItWasAndExports) {
    struct Case {
        const char* stored;
        bool ticked;
    };
    for (const Action* action : {&kClickOk, &kEnter}) {
        for (const Case& c : {Case{"0", false}, Case{"1", true}}) {
            SCOPED_TRACE(std::string(action->name) + ", stored " + c.stored);
            test::remove_tree(export_path());
            start(c.stored);
            const DialogRun run = open(action->act);
            EXPECT_EQ(run.boxTicked, c.ticked);
            expect_one_write(c.stored);
            EXPECT_TRUE(test::path_exists(export_path()));
        }
    }
}

TEST_F(DialogTest, OkAfterClickingTheBoxStoresTheOtherValue) {
    struct Case {
        const char* stored;
        const char* written;
    };
    for (const Case& c : {Case{"1", "0"}, Case{"0", "1"}}) {
        SCOPED_TRACE(std::string("stored ") + c.stored);
        start(c.stored);
        open(toggle_then(kClickOk));
        expect_one_write(c.written);

        // The running plug-in keeps the new value: the next dialog shows it.
        const DialogRun again = open(kClickCancel.act);
        EXPECT_EQ(again.boxTicked, c.written[0] == '1');
    }
}

TEST_F(DialogTest, EveryWayOutButOkChangesNothing) {
    for (const Action* action : {&kClickCancel, &kEscape, &kCloseBox, &kClose}) {
        SCOPED_TRACE(action->name);
        start("1");
        const DialogRun run = open(toggle_then(*action));
        EXPECT_TRUE(run.boxTicked);
        EXPECT_TRUE(host::messages().empty());
        EXPECT_FALSE(test::path_exists(export_path()));

        // prio_whitelist kept its value although the box had been cleared.
        const DialogRun again = open(kClickOk.act);
        EXPECT_TRUE(again.boxTicked);
        expect_one_write("1");
        test::remove_tree(export_path());
        host::reset();
    }
}

TEST_F(DialogTest, OkWithoutTheHostsServiceStillExportsAndKeepsTheValue) {
    start("0");
    plugin.hand_over(nullptr);  // the host takes its SendService back

    open(toggle_then(kClickOk));
    EXPECT_TRUE(host::messages().empty());
    EXPECT_TRUE(test::path_exists(export_path()));

    // The value holds for the running plug-in, and is stored once the host
    // hands its service over again.
    const DialogRun again = open(kClickCancel.act);
    EXPECT_TRUE(again.boxTicked);
    plugin.hand_over_recording_host();
    open(kClickOk.act);
    expect_one_write("1");
}

TEST_F(DialogTest, IsOwnedByTheHostsWindow) {
    start("0");
    HWND hostWindow = CreateWindowA("STATIC", veltrap::names::kHostName, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hostWindow, nullptr);
    const DialogRun run = test::run_config_dialog(plugin, kClickCancel.act, hostWindow);
    EXPECT_TRUE(run.opened);
    EXPECT_EQ(run.owner, hostWindow);
    DestroyWindow(hostWindow);
}

}  // namespace
