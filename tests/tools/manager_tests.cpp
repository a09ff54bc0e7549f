// veltrap-manager.exe run as the user runs it: started beside a prepared
// plugins\veltrap.dat under the virtual display, found by its window class
// and worked through its window messages (the menu's commands, text typed
// into the filter box, the answers to its questions). What it shows is read
// back from its list view, status bar and clipboard; the files it leaves are
// compared byte for byte with what veltrap-db leaves on a copy.
// veltrap.dll loaded as the host loads it learns what is to be unlearned.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "names/names.h"
#include "files.h"
#include "platform/program_files.h"
#if defined(_WIN32)
#include "platform/wide_text.h"
#endif
#include "manager_ids.h"
#include "manager_window.h"
#include "plugin_harness.h"
#include "process.h"

using test::db_header;
using test::db_record;

namespace {

using test::dialog_of;
using test::wait_for;

std::string text_of(HWND window) {
    wchar_t text[4096] = L"";
    SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
    return veltrap::wide_to_utf8(text);
}

BOOL CALLBACK add_text(HWND w, LPARAM p) {
    *reinterpret_cast<std::string*>(p) += text_of(w) + "\n";
    return TRUE;
}

// Waits until the dialog has taken the messages sent before and runs no work: its Cancel is hidden.
bool dialog_idle(HWND dialog) {
    SendMessageW(dialog, WM_NULL, 0, 0);
    return wait_for([&] { return !IsWindowVisible(GetDlgItem(dialog, IDC_STOP)); });
}

// All the text of a dialog's controls, one line each.
std::string dialog_text(HWND dialog) {
    std::string text;
    EnumChildWindows(dialog, add_text, reinterpret_cast<LPARAM>(&text));
    return text;
}

const std::string kDb = veltrap::names::kDatabaseFile;
const std::string kIgnore = veltrap::names::kIgnoreFile;

// Four records, one of each class.
const std::string kFour = db_header(4) + db_record("alice@example.org", 3, 0, 1600000000, 0) +
                          db_record("Bob@Example.ORG", 0, 2, 0, 1600000100) +
                          db_record("carol@other.net", 1, 5, 1600000200, 1600000300) +
                          db_record("dave@example.org", 0, 0, 0, 0);

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_data_folder();
        test::remove_tree(reference_folder());
        test::make_folder(reference_folder());
    }
    void TearDown() override { close(); }

    static std::string reference_folder() { return test::exe_folder() + "reference\\"; }

    // Starts the manager beside its data folder and waits for its window to show the list.
    void start(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(manager_.start(test::exe_folder(), args)) << "the main window did not appear";
        main_ = manager_.main();
        list_ = manager_.control(IDC_LIST);
        filter_ = manager_.control(IDC_FILTER);
        status_ = manager_.control(IDC_STATUS);
        ASSERT_NE(list_, nullptr);
        ASSERT_NE(filter_, nullptr);
        ASSERT_NE(status_, nullptr);
    }

    void close() { EXPECT_TRUE(manager_.close()) << "the manager did not end when its window was closed"; }

    int rows() const { return manager_.rows(); }
    // Gives a menu command and waits until it has run, its work off the window's thread with it.
    void run_command(int id) {
        SendMessageW(main_, WM_COMMAND, id, 0);
        EXPECT_TRUE(manager_.wait_idle()) << "command " << id << " did not end";
    }
    // Gives a menu command that opens a window, without waiting for it.
    void post_command(int id) { PostMessageW(main_, WM_COMMAND, id, 0); }
    void type_filter(const std::string& text) {
        SendMessageW(filter_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(veltrap::utf8_to_wide(text).c_str()));
    }

    // The rows shown, as Copy puts them on the clipboard: one line each, the cells tab-separated.
    std::vector<std::string> copied_rows() {
        run_command(IDM_SELECT_ALL);
        run_command(IDM_COPY);
        std::vector<std::string> lines;
        if (!OpenClipboard(nullptr)) return lines;
        const HANDLE data = GetClipboardData(CF_UNICODETEXT);
        const std::string text = data ? veltrap::wide_to_utf8(static_cast<const wchar_t*>(GlobalLock(data))) : "";
        if (data) GlobalUnlock(data);
        CloseClipboard();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }
    std::vector<std::string> shown_addresses() {
        std::vector<std::string> addresses;
        for (const std::string& line : copied_rows()) addresses.push_back(line.substr(0, line.find('\t')));
        return addresses;
    }

    // Gives a menu command that asks a question, waits for the question and
    // answers it; then waits until the command has run. The question's text.
    std::string answer(int id, int button) {
        post_command(id);
        return answer_question(button);
    }
    // Waits for the Open or Save dialog a command shows and picks path in it.
    bool choose_file(const std::string& path) {
        HWND dialog = nullptr;
        if (!wait_for([&] { return (dialog = dialog_of(main_)) != nullptr && GetDlgItem(dialog, IDOK) != nullptr; }))
            return false;
        const std::wstring name = veltrap::utf8_to_wide(path);
        for (const int nameBox : {0x47c, 0x480})  // the name's combo box (cmb13) or edit (edt1)
            SetDlgItemTextW(dialog, nameBox, name.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return wait_for([&] { return !IsWindow(dialog); });
    }
    // Waits for the question a command asks and answers it; the question's text.
    std::string answer_question(int button) {
        HWND box = nullptr;
        if (!wait_for([&] { return (box = dialog_of(main_)) != nullptr; })) return "(no question was asked)";
        const std::string question = dialog_text(box);
        PostMessageW(box, WM_COMMAND, button, 0);
        wait_for([&] { return !IsWindow(box); });
        EXPECT_TRUE(manager_.wait_idle());  // until the command and its work have ended
        return question;
    }
    // Waits for the text window a command shows, returns its text and closes it.
    std::string take_text_window() {
        HWND window = nullptr;
        if (!wait_for([&] { return (window = dialog_of(main_)) != nullptr; })) return "(no window)";
        const std::string text = text_of(GetDlgItem(window, IDC_TEXT));
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        wait_for([&] { return !IsWindow(window); });
        EXPECT_TRUE(manager_.wait_idle());  // until the command and its work have ended
        return text;
    }

    static test::ProcessResult veltrap_db(const std::vector<std::string>& args) {
        return test::run_program(test::exe_folder() + "veltrap-db.exe", args, test::exe_folder());
    }

    test::ManagerWindow manager_;
    HWND main_ = nullptr, list_ = nullptr, filter_ = nullptr, status_ = nullptr;
};

TEST_F(ManagerTest, ShowsEveryRecordOfTheDatabaseBesideItAndFiltersAsOneTypes) {
    test::write_file(test::data_file(kDb), kFour);
    start();
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(text_of(status_), "4 records: 1 good, 1 bad, 1 mixed, 1 unused");
    struct Case {
        const char* typed;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"example.org", {"alice@example.org", "Bob@Example.ORG", "dave@example.org"}},  // case ignored
        {"B@EX", {"Bob@Example.ORG"}},
        {"other", {"carol@other.net"}},
        {"nobody", {}},
        {"", {"alice@example.org", "Bob@Example.ORG", "carol@other.net", "dave@example.org"}},
    };
    for (const Case& c : cases) {
        type_filter(c.typed);
        EXPECT_EQ(rows(), static_cast<int>(c.shown.size())) << c.typed;
        if (!c.shown.empty()) {
            EXPECT_EQ(shown_addresses(), c.shown) << c.typed;
        }
    }
    type_filter("example");
    EXPECT_EQ(text_of(status_), "3 shown of 4 records: 1 good, 1 bad, 1 mixed, 1 unused");
}

TEST_F(ManagerTest, SortsByEveryColumnBothWays) {
    test::write_file(test::data_file(kDb), kFour);
    start();
    struct Case {
        int column;
        std::vector<std::string> ascending;  // a second sort by the same column turns it round
    };
    const Case cases[] = {
        {0, {"alice@example.org", "Bob@Example.ORG", "carol@other.net", "dave@example.org"}},
        {1, {"Bob@Example.ORG", "alice@example.org", "carol@other.net", "dave@example.org"}},  // bad good mixed unused
        {2, {"Bob@Example.ORG", "dave@example.org", "carol@other.net", "alice@example.org"}},
        {3, {"alice@example.org", "dave@example.org", "Bob@Example.ORG", "carol@other.net"}},
        {4, {"Bob@Example.ORG", "dave@example.org", "alice@example.org", "carol@other.net"}},
        {5, {"alice@example.org", "dave@example.org", "Bob@Example.ORG", "carol@other.net"}},
    };
    for (const Case& c : cases) {
        run_command(IDM_SORT_FIRST + c.column);
        if (c.column == 0) run_command(IDM_SORT_FIRST);  // the list opens sorted by address already
        std::vector<std::string> wanted = c.ascending;
        EXPECT_EQ(shown_addresses(), wanted) << "column " << c.column;
        run_command(IDM_SORT_FIRST + c.column);
        std::vector<std::string> descending = shown_addresses();
        std::vector<std::string> reversed(descending.rbegin(), descending.rend());
        // Rows that agree keep file order both ways, so only the keys reverse.
        if (c.column == 0 || c.column == 1) {
            EXPECT_EQ(reversed, wanted) << "column " << c.column;
        }
    }
    // A row as Copy gives it: the cells as the list shows them.
    type_filter("carol");
    const std::vector<std::string> row = copied_rows();
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].substr(0, row[0].find('\t', row[0].find('\t', row[0].find('\t', row[0].find('\t') + 1) + 1) + 1)),
              "carol@other.net\tmixed\t1\t5");
}

TEST_F(ManagerTest, RemoveGivesTheFilesThatVeltrapDbRemoveGives) {
    test::write_file(test::data_file(kDb), kFour);
    const std::string reference = reference_folder() + kDb;
    test::write_file(reference, kFour);
    ASSERT_EQ(veltrap_db({"--db", reference, "remove", "alice@example.org", "dave@example.org"}).exitCode, 0);
    start();
    type_filter("e@example.org");  // alice and dave
    ASSERT_EQ(rows(), 2);
    run_command(IDM_SELECT_ALL);
    // Saying no changes nothing.
    const std::string question = answer(IDM_REMOVE, IDNO);
    EXPECT_NE(question.find("Remove 2 records"), std::string::npos) << question;
    EXPECT_EQ(test::read_file(test::data_file(kDb)), kFour);
    answer(IDM_REMOVE, IDYES);
    EXPECT_EQ(test::read_file(test::data_file(kDb)), test::read_file(reference));
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), test::read_file(reference + ".bak"));
    EXPECT_EQ(rows(), 0);
    type_filter("");
    EXPECT_EQ(rows(), 2);
}

TEST_F(ManagerTest, IgnoreListGainsAndLosesOnlyTheLinesOfTheSelectedAddresses) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no ignore list yet
        std::string added;                  // after adding carol@other.net
        std::string takenOff;               // after taking it off again
    };
    const Case cases[] = {
        {"no list yet", std::nullopt, "carol@other.net\r\n", ""},
        {"CR LF, no last line end", std::string("x@y \r\n\r\nzed"), "x@y \r\n\r\nzed\r\ncarol@other.net\r\n",
         "x@y \r\n\r\nzed\r\n"},
        {"LF line ends", std::string("a@b\n"), "a@b\ncarol@other.net\n", "a@b\n"},
        {"named in capitals", std::string("CAROL@OTHER.NET\n"), "CAROL@OTHER.NET\n", ""},
        // A read of the list ends at a Ctrl-Z: the new line goes before it,
        // every byte from it on stays.
        {"a Ctrl-Z ends the list", std::string("first@x.example\r\n\x1a\r\nafter@ctrlz.example\r\n"),
         "first@x.example\r\ncarol@other.net\r\n\x1a\r\nafter@ctrlz.example\r\n",
         "first@x.example\r\n\x1a\r\nafter@ctrlz.example\r\n"},
    };
    test::write_file(test::data_file(kDb), kFour);
    start();
    type_filter("carol");
    run_command(IDM_SELECT_ALL);
    for (const Case& c : cases) {
        const std::string list = test::data_file(kIgnore);
        DeleteFileA(list.c_str());
        DeleteFileA((list + ".bak").c_str());
        if (c.before) test::write_file(list, *c.before);
        run_command(IDM_IGNORE);
        EXPECT_EQ(test::read_file(list), c.added) << c.name;
        if (c.before && c.added != *c.before) {
            EXPECT_EQ(test::read_file(list + ".bak"), c.before) << c.name;
        }
        run_command(IDM_UNIGNORE);
        EXPECT_EQ(test::read_file(list), c.takenOff) << c.name;
        EXPECT_EQ(test::read_file(list + ".bak"), c.added) << c.name;
    }
    EXPECT_EQ(test::read_file(test::data_file(kDb)), kFour);
}

// On a full disk (a tmpfs that with_small_disk.sh mounts) neither Ignore nor
// Export leaves its file worse: each says the file is unchanged, and the
// file holds its earlier bytes, with no new file beside it.
TEST_F(ManagerTest, OnAFullDiskTheIgnoreListAndTheExportStayAsTheyWere) {
    const std::string folder = test::small_disk(), data = folder + "\\plugins\\";
    if (folder.empty()) GTEST_SKIP() << test::kNoSmallDisk;
    const std::string list = data + kIgnore, exported = data + "backup.csv";
    const std::string listBefore = "keep@ignored.example\r\n", exportBefore = std::string(20000, 'e') + "\r\n";
    test::write_file(data + kDb, kFour);
    test::write_file(list, listBefore);
    test::write_file(exported, exportBefore);
    ASSERT_TRUE(test::fill_disk(data + "filler")) << "the small disk did not fill up";
    start({data + kDb});
    type_filter("carol");
    run_command(IDM_SELECT_ALL);
    // Each failure's message box, its text once it is filled in.
    const auto take_message = [&](HWND& box) {
        std::string text;
        wait_for([&] { return (text = dialog_text(box)).find("unchanged") != std::string::npos; });
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        wait_for([&] { return !IsWindow(box); });
        return text;
    };
    post_command(IDM_IGNORE);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dialog_of(main_)) != nullptr; })) << "no error shown";
    const std::string ignored = take_message(box);
    EXPECT_NE(ignored.find(list + " is unchanged"), std::string::npos) << ignored;
    EXPECT_EQ(test::read_file(list), listBefore);

    // Export CSV, to the earlier file, which it is to replace.
    post_command(IDM_EXPORT);
    HWND save = nullptr;
    ASSERT_TRUE(wait_for([&] { return (save = dialog_of(main_)) != nullptr; })) << "no Export CSV dialog";
    const std::wstring name = veltrap::utf8_to_wide(exported);
    for (const int edit : {1148, 1152}) SetDlgItemTextW(save, edit, name.c_str());  // the name box, or its edit
    PostMessageW(save, WM_COMMAND, IDOK, 0);
    HWND replace = nullptr;
    ASSERT_TRUE(wait_for([&] { return (replace = dialog_of(save)) != nullptr; })) << "not asked to replace it";
    PostMessageW(replace, WM_COMMAND, IDYES, 0);
    HWND error = nullptr;
    ASSERT_TRUE(wait_for([&] { return !IsWindow(save) && (error = dialog_of(main_)) != nullptr; })) << "no error shown";
    const std::string said = take_message(error);
    EXPECT_NE(said.find(exported + " is unchanged"), std::string::npos) << said;
    EXPECT_EQ(test::read_file(exported), exportBefore);
    for (const std::string& entry : test::folder_entries(folder + "\\plugins"))
        EXPECT_EQ(entry.find(".new"), std::string::npos) << entry << " is left behind";
    DeleteFileA((data + "filler").c_str());
}

TEST_F(ManagerTest, RepairGivesTheFilesThatVeltrapDbRepairGivesAndSaysWhatItDid) {
    const std::string damaged = kFour + "junk";
    test::write_file(test::data_file(kDb), damaged);
    const std::string reference = reference_folder() + kDb;
    test::write_file(reference, damaged);
    ASSERT_EQ(veltrap_db({"--db", reference, "repair"}).exitCode, 0);
    start();
    EXPECT_EQ(rows(), 4);
    post_command(IDM_VERIFY);
    const std::string verified = take_text_window();
    EXPECT_NE(verified.find("is damaged:\r\n- a record cut short at the end: 4 bytes"), std::string::npos) << verified;
    EXPECT_EQ(test::read_file(test::data_file(kDb)), damaged);
    // Repair shows the same and offers Repair now.
    const std::string asked = answer(IDM_REPAIR, IDC_ACTION);
    EXPECT_NE(asked.find("Repair &now"), std::string::npos) << asked;
    const std::string repaired = take_text_window();
    EXPECT_NE(repaired.find("keeping 4 records, dropping 4 bytes"), std::string::npos) << repaired;
    EXPECT_EQ(test::read_file(test::data_file(kDb)), test::read_file(reference));
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), damaged);
    close();

    // A file that is no database at all is left as it is.
    test::reset_data_folder();
    const std::string csv = "Address;Counter good;Counter bad;Last good;Last bad\r\nalice@example.org;3;0;;\r\n";
    test::write_file(test::data_file(kDb), csv);
    start();
    answer(IDM_REPAIR, IDYES);
    const std::string refused = answer_question(IDOK);
    EXPECT_NE(refused.find("not an address database"), std::string::npos) << refused;
    EXPECT_EQ(test::read_file(test::data_file(kDb)), csv);
    EXPECT_FALSE(test::path_exists(test::data_file(kDb + ".bak")));
}

TEST_F(ManagerTest, WhyShowsExplainsAnswerAndAppliesAChangeThatTurnsTheVerdict) {
    test::write_file(test::data_file(kDb), kFour);
    const std::string message = reference_folder() + "message.eml";
    test::write_file(message, "To: Bob@Example.ORG\r\nCc: alice@example.org\r\nSubject: offer\r\n\r\nbody\r\n");
    start({"--why", message});
    HWND why = nullptr;
    ASSERT_TRUE(wait_for([&] { return (why = dialog_of(main_)) != nullptr; })) << "no Why? view";
    ASSERT_TRUE(dialog_idle(why));
    const HWND turns = GetDlgItem(why, IDC_TURNS);
    const std::string before = text_of(GetDlgItem(why, IDC_TEXT));
    EXPECT_EQ(before.rfind("The plug-in calls this message spam. \"Prioritize good over bad addresses\" is off; with it on, "
                           "the message would be not spam.", 0), 0u) << before;
    // The changes, as explain names them: remove Bob, or ignore him.
    std::vector<std::string> offered;
    for (int i = 0; i < static_cast<int>(SendMessageW(turns, LB_GETCOUNT, 0, 0)); ++i) {
        wchar_t line[512] = L"";
        SendMessageW(turns, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
        offered.push_back(veltrap::wide_to_utf8(line));
    }
    const std::vector<std::string> expected = {"Remove Bob@Example.ORG from the database",
                                               "Put Bob@Example.ORG on the ignore list"};
    ASSERT_EQ(offered, expected);
    SendMessageW(turns, LB_SETCURSEL, 1, 0);
    SendMessageW(why, WM_COMMAND, IDC_APPLY, 0);  // the ignore list's change asks nothing
    ASSERT_TRUE(dialog_idle(why));
    EXPECT_EQ(test::read_file(test::data_file(kIgnore)), "Bob@Example.ORG\r\n");
    EXPECT_EQ(test::read_file(test::data_file(kDb)), kFour);
    const std::string after = text_of(GetDlgItem(why, IDC_TEXT));
    EXPECT_NE(after.find("The plug-in calls this message not spam."), std::string::npos) << after;
    EXPECT_EQ(SendMessageW(turns, LB_GETCOUNT, 0, 0), 0);
    PostMessageW(why, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(why); }));
}

// The Why? view says first that the database is damaged, then its answer,
// also when the temporary folder cannot be written: the manager keeps its
// text itself, in no file.
TEST_F(ManagerTest, WhyShowsTheWarningOfADamagedDatabaseBeforeTheAnswerWithoutATemporaryFolder) {
    test::write_file(test::data_file(kDb), kFour + "junk");
    const std::string message = reference_folder() + "message.eml";
    test::write_file(message, "To: Bob@Example.ORG\r\nSubject: offer\r\n\r\nbody\r\n");
    // A file where the temporary folder should be.
    const std::string noFolder = reference_folder() + "temp";
    test::write_file(noFolder, "");
    struct Environment {
        std::string name, was;
        Environment(const std::string& n, const std::string& value) : name(n) {
            const char* v = std::getenv(n.c_str());
            was = v != nullptr ? v : "";
            test::set_environment(name, value);
        }
        ~Environment() { test::set_environment(name, was); }
    } tmp("TMP", noFolder + "\\"), temp("TEMP", noFolder + "\\");
    start({"--why", message});
    HWND why = nullptr;
    ASSERT_TRUE(wait_for([&] { return (why = dialog_of(main_)) != nullptr; })) << "no Why? view";
    ASSERT_TRUE(dialog_idle(why));
    const std::string text = text_of(GetDlgItem(why, IDC_TEXT));
    EXPECT_EQ(text.rfind("The database " + test::data_file(kDb) + " is damaged", 0), 0u) << text;
    EXPECT_LT(text.find("is damaged"), text.find("calls this message spam")) << text;
    PostMessageW(why, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(why); }));
}

// The plug-in learns a message as spam into the database: alice and Bob
// counted bad once more, a new address added. Unlearning it in the window shows first what
// it would do, changes nothing when closed, and then gives the files that
// veltrap-db unlearn gives on a copy.
TEST_F(ManagerTest, UnlearnShowsWhatItWouldDoAndThenGivesTheFilesThatVeltrapDbUnlearnGives) {
    test::write_file(test::data_file(kDb), kFour);
    const std::string block = "To: alice@example.org, new@fresh.example\r\nCc: Bob@Example.ORG\r\nSubject: offer\r\n\r\n";
    const std::string message = reference_folder() + "message.eml";
    test::write_file(message, block + "body\r\n");
    {
        test::LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded());
        ASSERT_EQ(plugin.init(), 0);
        ASSERT_EQ(plugin.learn(block.c_str(), 1), 1);
        plugin.free();
    }
    const std::optional<std::string> learned = test::read_file(test::data_file(kDb));
    ASSERT_TRUE(learned.has_value());
    ASSERT_NE(learned, kFour);
    const std::optional<std::string> backupBefore = test::read_file(test::data_file(kDb + ".bak"));
    const std::string reference = reference_folder() + kDb;
    test::write_file(reference, *learned);
    ASSERT_EQ(veltrap_db({"--db", reference, "unlearn", "--spam", message}).exitCode, 0);

    // Asked for as learned as not spam, then told it was spam; closed.
    start({"--unlearn-ham", message});
    ASSERT_EQ(rows(), 5);
    HWND unlearn = nullptr;
    ASSERT_TRUE(wait_for([&] { return (unlearn = dialog_of(main_)) != nullptr; })) << "no Unlearn dialog";
    ASSERT_TRUE(dialog_idle(unlearn));
    const std::string asHam = text_of(GetDlgItem(unlearn, IDC_TEXT));
    EXPECT_NE(asHam.find("would count alice@example.org good 3 to 2"), std::string::npos) << asHam;
    EXPECT_NE(asHam.find("already counted good 0 times: new@fresh.example"), std::string::npos) << asHam;
    SendDlgItemMessageW(unlearn, IDC_AS_SPAM, BM_CLICK, 0, 0);
    ASSERT_TRUE(dialog_idle(unlearn));
    EXPECT_EQ(IsDlgButtonChecked(unlearn, IDC_AS_HAM), BST_UNCHECKED);
    const std::string asSpam = text_of(GetDlgItem(unlearn, IDC_TEXT));
    EXPECT_NE(asSpam.find("would count alice@example.org bad 1 to 0"), std::string::npos) << asSpam;
    EXPECT_NE(asSpam.find("would count Bob@Example.ORG bad 3 to 2"), std::string::npos) << asSpam;
    EXPECT_NE(asSpam.find("would count new@fresh.example bad 1 to 0"), std::string::npos) << asSpam;
    EXPECT_NE(asSpam.find("would remove new@fresh.example"), std::string::npos) << asSpam;
    EXPECT_NE(asSpam.find("This is a preview: "), std::string::npos) << asSpam;
    PostMessageW(unlearn, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(unlearn); }));
    EXPECT_TRUE(manager_.wait_idle());
    EXPECT_EQ(test::read_file(test::data_file(kDb)), learned);
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), backupBefore);
    EXPECT_EQ(rows(), 5);
    close();

    // From the Why? view: Unlearn as spam, then Unlearn in the dialog.
    start({"--why", message});
    HWND why = nullptr;
    ASSERT_TRUE(wait_for([&] { return (why = dialog_of(main_)) != nullptr; })) << "no Why? view";
    ASSERT_TRUE(dialog_idle(why));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(why, IDC_UNLEARN_SPAM)));
    PostMessageW(why, WM_COMMAND, IDC_UNLEARN_SPAM, 0);
    unlearn = nullptr;
    ASSERT_TRUE(wait_for([&] { return (unlearn = dialog_of(why)) != nullptr; })) << "no Unlearn dialog";
    ASSERT_TRUE(dialog_idle(unlearn));
    EXPECT_EQ(IsDlgButtonChecked(unlearn, IDC_AS_SPAM), BST_CHECKED);
    EXPECT_EQ(test::read_file(test::data_file(kDb)), learned);
    SendMessageW(unlearn, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(dialog_idle(unlearn));
    EXPECT_EQ(test::read_file(test::data_file(kDb)), test::read_file(reference));
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), test::read_file(reference + ".bak"));
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), learned);
    const std::string account = text_of(GetDlgItem(unlearn, IDC_TEXT));
    EXPECT_NE(account.find("counting alice@example.org bad 1 to 0"), std::string::npos) << account;
    EXPECT_NE(account.find("counting Bob@Example.ORG bad 3 to 2"), std::string::npos) << account;
    EXPECT_NE(account.find("removing new@fresh.example"), std::string::npos) << account;
    // Once is all: a second unlearn would count the message down again.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(unlearn, IDOK)));
    SendMessageW(unlearn, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(test::read_file(test::data_file(kDb)), test::read_file(reference));
    PostMessageW(unlearn, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(unlearn); }));
    ASSERT_TRUE(dialog_idle(why));
    const std::string explained = text_of(GetDlgItem(why, IDC_TEXT));
    EXPECT_NE(explained.find("counting alice@example.org bad 1 to 0"), std::string::npos) << explained;
    PostMessageW(why, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(why); }));
    EXPECT_TRUE(manager_.wait_idle());
    EXPECT_EQ(rows(), 4);
}

TEST_F(ManagerTest, CleanPreviewsWhatGoesAndThenGivesTheFilesThatVeltrapDbCleanGives) {
    test::write_file(test::data_file(kDb), kFour);
    const std::string reference = reference_folder() + kDb;
    test::write_file(reference, kFour);
    ASSERT_EQ(veltrap_db({"--db", reference, "clean", "--seen-fewer-than", "3"}).exitCode, 0);
    start();
    post_command(IDM_CLEAN);
    HWND clean = nullptr;
    ASSERT_TRUE(wait_for([&] { return (clean = dialog_of(main_)) != nullptr; })) << "no Clean dialog";
    SendDlgItemMessageW(clean, IDC_USE_OLDER, BM_SETCHECK, BST_UNCHECKED, 0);
    SendDlgItemMessageW(clean, IDC_USE_SEEN, BM_SETCHECK, BST_CHECKED, 0);
    SetDlgItemTextW(clean, IDC_SEEN_FEWER, L"3");
    // Enter previews.
    EXPECT_EQ(LOWORD(SendMessageW(clean, DM_GETDEFID, 0, 0)), IDC_PREVIEW);
    SendMessageW(clean, WM_COMMAND, IDC_PREVIEW, 0);
    ASSERT_TRUE(dialog_idle(clean));
    const std::string preview = text_of(GetDlgItem(clean, IDC_TEXT));
    EXPECT_NE(preview.find("would remove 2 of 4 records (0 good, 1 bad, 0 mixed, 1 unused)"), std::string::npos) << preview;
    EXPECT_NE(preview.find("would remove Bob@Example.ORG"), std::string::npos) << preview;
    EXPECT_NE(preview.find("would remove dave@example.org"), std::string::npos) << preview;
    EXPECT_EQ(preview.find("alice"), std::string::npos) << preview;  // seen 3 times
    EXPECT_EQ(test::read_file(test::data_file(kDb)), kFour);
    // Clean asks first; the answer comes in a box over the dialog.
    PostMessageW(clean, WM_COMMAND, IDOK, 0);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dialog_of(clean)) != nullptr; })) << "no question";
    EXPECT_NE(dialog_text(box).find("Remove 2 of 4 records (0 good, 1 bad, 0 mixed, 1 unused) from the database?"),
              std::string::npos)
        << dialog_text(box);
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(box, IDNO), GWL_STYLE) & BS_DEFPUSHBUTTON) << "the question defaults to No";
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(box); }));
    ASSERT_TRUE(dialog_idle(clean));
    EXPECT_NE(text_of(GetDlgItem(clean, IDC_TEXT)).find("removing Bob@Example.ORG"), std::string::npos);
    EXPECT_EQ(test::read_file(test::data_file(kDb)), test::read_file(reference));
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), kFour);
    PostMessageW(clean, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(clean); }));
    EXPECT_TRUE(manager_.wait_idle());
    EXPECT_EQ(rows(), 2);
}

// A database of count records, every one last seen in 2001.
std::string old_database(std::uint32_t count) {
    std::string db = db_header(count);
    db.reserve(static_cast<std::size_t>(count) * 40);
    for (std::uint32_t i = 0; i < count; ++i) db += db_record("user" + std::to_string(i) + "@old.example", 1, 1, 1000000000, 1000000000);
    return db;
}

// Whether the window takes a message at once.
bool answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result) != 0;
}

// A Clean of a large database runs off the window's thread: the windows
// answer while it runs, the clicks made meanwhile are dropped, and Cancel
// leaves the files as they were.
TEST_F(ManagerTest, StaysResponsiveThroughALongCleanWhoseCancelChangesNothing) {
    const std::string big = old_database(1000000);
    test::write_file(test::data_file(kDb), big);
    start();
    ASSERT_EQ(rows(), 1000000);
    post_command(IDM_CLEAN);
    HWND clean = nullptr;
    ASSERT_TRUE(wait_for([&] { return (clean = dialog_of(main_)) != nullptr; })) << "no Clean dialog";
    const HWND stop = GetDlgItem(clean, IDC_STOP);
    SendMessageW(clean, WM_COMMAND, IDC_PREVIEW, 0);
    ASSERT_TRUE(IsWindowVisible(stop)) << "the preview ended at once";
    EXPECT_TRUE(answers(clean));
    EXPECT_TRUE(answers(main_));
    // Clean, another Preview and Close, clicked while the preview runs.
    for (int id : {IDOK, IDC_PREVIEW, IDCANCEL}) PostMessageW(clean, WM_COMMAND, id, 0);
    ASSERT_TRUE(dialog_idle(clean));
    EXPECT_TRUE(IsWindow(clean));
    EXPECT_EQ(dialog_of(clean), nullptr) << "a click made during the preview was replayed";
    const std::string preview = text_of(GetDlgItem(clean, IDC_TEXT));
    EXPECT_NE(preview.find("would remove user0@old.example"), std::string::npos) << preview.substr(0, 200);

    // Clean, said yes to, and cancelled while it runs.
    PostMessageW(clean, WM_COMMAND, IDOK, 0);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dialog_of(clean)) != nullptr; })) << "no question";
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    for (int i = 0; i < 20000 && !IsWindowVisible(stop); ++i) Sleep(1);
    ASSERT_TRUE(IsWindowVisible(stop)) << "the clean did not run";
    EXPECT_TRUE(answers(clean));
    PostMessageW(clean, WM_COMMAND, IDC_STOP, 0);
    ASSERT_TRUE(dialog_idle(clean));
    EXPECT_NE(text_of(GetDlgItem(clean, IDC_TEXT)).find("cancelled"), std::string::npos);
    EXPECT_EQ(test::read_file(test::data_file(kDb)), big);
    EXPECT_FALSE(test::read_file(test::data_file(kDb + ".bak")).has_value());
    PostMessageW(clean, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(clean); }));
    EXPECT_TRUE(manager_.wait_idle());
    EXPECT_EQ(rows(), 1000000);
}

// Back up copies the database; Restore shows what it would change before it
// changes anything; an import of the database's own export asks before it
// doubles the counters.
TEST_F(ManagerTest, RestoreShowsWhatWouldChangeAndImportAsksBeforeDoubling) {
    test::write_file(test::data_file(kDb), kFour);
    const std::string backup = reference_folder() + "backup.dat", exported = reference_folder() + "export.csv";
    start();
    post_command(IDM_BACKUP);
    ASSERT_TRUE(choose_file(backup)) << "no Save dialog";
    EXPECT_TRUE(manager_.wait_idle());
    EXPECT_EQ(test::read_file(backup), kFour);
    ASSERT_EQ(veltrap_db({"--db", test::data_file(kDb), "remove", "dave@example.org"}).exitCode, 0);
    ASSERT_EQ(veltrap_db({"--db", test::data_file(kDb), "dump", exported}).exitCode, 0);
    const std::string three = *test::read_file(test::data_file(kDb));
    run_command(IDM_RELOAD);
    ASSERT_EQ(rows(), 3);

    for (const int button : {IDNO, IDYES}) {
        post_command(IDM_RESTORE);
        ASSERT_TRUE(choose_file(backup)) << "no Open dialog";
        const std::string question = answer_question(button);
        EXPECT_NE(question.find("This would add 1 record, remove 0 and change 0; 3 stay as they are."), std::string::npos)
            << question;
    }
    EXPECT_EQ(test::read_file(test::data_file(kDb)), kFour);
    EXPECT_EQ(test::read_file(test::data_file(kDb + ".bak")), three);
    EXPECT_EQ(rows(), 4);

    ASSERT_EQ(veltrap_db({"--db", test::data_file(kDb), "restore", exported}).exitCode, 0);
    run_command(IDM_RELOAD);
    post_command(IDM_IMPORT);
    ASSERT_TRUE(choose_file(exported)) << "no Open dialog";
    const std::string question = answer_question(IDNO);
    EXPECT_NE(question.find("looks like an export of this database"), std::string::npos) << question;
    EXPECT_EQ(test::read_file(test::data_file(kDb)), three);
}

TEST_F(ManagerTest, FollowsTheFileWhenAnotherProgramChangesIt) {
    test::write_file(test::data_file(kDb), kFour);
    start();
    ASSERT_EQ(rows(), 4);
    const std::string other = reference_folder() + kDb, csv = reference_folder() + "more.csv";
    test::write_file(other, db_header(1) + db_record("eve@new.example", 1, 0, 1600000000, 0));
    ASSERT_EQ(veltrap_db({"--db", other, "list", "--csv", csv}).exitCode, 0);
    ASSERT_EQ(veltrap_db({"--db", test::data_file(kDb), "import", csv}).exitCode, 0);
    EXPECT_TRUE(wait_for([&] { return rows() == 5; })) << "the list did not follow the file";
}

// While the plug-in learns into a large database, the window follows the
// file and never calls it damaged, nor shows fewer records than it held.
TEST_F(ManagerTest, NeverShowsDamageWhileThePlugInLearns) {
    constexpr std::uint32_t kRecords = 1000000;
    test::write_file(test::data_file(kDb), old_database(kRecords));
    start();
    ASSERT_EQ(rows(), static_cast<int>(kRecords));
    test::LoadedPlugin plugin;
    ASSERT_TRUE(plugin.loaded());
    ASSERT_EQ(plugin.init(), 0);
    std::vector<std::string> seen;
    int fewest = rows();
    constexpr int kLearns = 80;
    for (int i = 0; i < kLearns; ++i) {
        const std::string block = "To: new" + std::to_string(i) + "@learn.example, user" + std::to_string(i) +
                                  "@old.example\r\nSubject: offer\r\n\r\n";
        post_command(IDM_RELOAD);  // a read while the learn runs (dropped while one runs already)
        ASSERT_EQ(plugin.learn(block.c_str(), i % 2), 1);
        for (int part = 0; part < 4; ++part) seen.push_back(manager_.status_text(part));
        fewest = std::min(fewest, rows());
    }
    plugin.free();
    EXPECT_TRUE(wait_for([&] { return rows() == static_cast<int>(kRecords) + kLearns; }));
    EXPECT_GE(fewest, static_cast<int>(kRecords));
    for (const std::string& text : seen) EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
}

// A database another program holds open without sharing it: the window
// says so and tries again, and shows the records by itself once it is let go.
TEST_F(ManagerTest, AHeldDatabaseComesBackByItselfOnceLetGo) {
    test::write_file(test::data_file(kDb), kFour);
    const HANDLE held = CreateFileA(test::data_file(kDb).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    start();
    EXPECT_EQ(rows(), 0);
    const std::string said = manager_.status_text(3);
    EXPECT_NE(said.find("held by another program, trying again"), std::string::npos) << said;
    for (int part = 0; part < 3; ++part) EXPECT_EQ(manager_.status_text(part), "") << part;  // no "0 records"
    CloseHandle(held);
    EXPECT_TRUE(wait_for([&] { return rows() == 4; })) << "the list did not come back";
    EXPECT_TRUE(wait_for([&] { return manager_.status_text(3).empty(); })) << manager_.status_text(3);
    EXPECT_EQ(text_of(status_), "4 records: 1 good, 1 bad, 1 mixed, 1 unused");
}

// Everything the window says is in its own words: no command line, option or
// byte offset of veltrap-db's, whatever the database and whatever is asked.
TEST_F(ManagerTest, SaysNothingInTheToolsWords) {
    std::vector<std::string> said;
    const auto keep_status = [&] {
        for (int part = 0; part < 4; ++part) said.push_back(manager_.status_text(part));
    };
    const auto keep_window = [&](HWND owner) {  // the window over owner, read and closed
        HWND w = nullptr;
        if (!wait_for([&] { return (w = dialog_of(owner)) != nullptr; })) return said.push_back("(no window)");
        EXPECT_TRUE(dialog_idle(w));
        said.push_back(dialog_text(w));
        const HWND list = GetDlgItem(w, IDC_TURNS);
        for (int i = 0; list != nullptr && i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
            wchar_t line[512] = L"";
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
            said.push_back(veltrap::wide_to_utf8(line));
        }
        PostMessageW(w, WM_COMMAND, GetDlgItem(w, IDNO) != nullptr ? IDNO : IDCANCEL, 0);
        wait_for([&] { return !IsWindow(w); });
        EXPECT_TRUE(manager_.wait_idle());
    };
    // A record cut short, a header not the plug-in's, and a read-only database.
    const std::string notOurs = "Spamihilator XXXXXXXXaddresswarden" + kFour.substr(33);
    for (const std::string& bytes : {kFour + "junk", notOurs}) {
        test::write_file(test::data_file(kDb), bytes);
        start();
        keep_status();
        for (int id : {IDM_VERIFY, IDM_REPAIR}) {
            post_command(id);
            keep_window(main_);
        }
        close();
    }
    const std::string message = reference_folder() + "message.eml";
    test::write_file(message, "To: Bob@Example.ORG, x1@bad.example, x2@bad.example\r\nSubject: offer\r\n\r\nbody\r\n");
    test::write_file(test::data_file(kDb), kFour + db_record("x1@bad.example", 0, 1, 0, 1600000000) +
                                               db_record("x2@bad.example", 0, 4, 0, 1600000000));
    ASSERT_EQ(veltrap_db({"--db", test::data_file(kDb), "repair"}).exitCode, 0);  // the count right
    SetFileAttributesA(test::data_file(kDb).c_str(), FILE_ATTRIBUTE_READONLY);
    start({"--why", message});  // three bad-only addresses: no single change turns it
    keep_window(main_);
    run_command(IDM_SELECT_ALL);
    post_command(IDM_REMOVE);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dialog_of(main_)) != nullptr; }));
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    wait_for([&] { return !IsWindow(box); });
    keep_window(main_);  // the offer to make it writable
    keep_status();
    SetFileAttributesA(test::data_file(kDb).c_str(), FILE_ATTRIBUTE_NORMAL);
    post_command(IDM_CLEAN);
    HWND clean = nullptr;
    ASSERT_TRUE(wait_for([&] { return (clean = dialog_of(main_)) != nullptr; }));
    SendMessageW(clean, WM_COMMAND, IDC_PREVIEW, 0);
    ASSERT_TRUE(dialog_idle(clean));
    keep_window(main_);
    close();
    DeleteFileA(test::data_file(kDb).c_str());
    start();  // no database
    keep_status();

    std::string all;
    for (const std::string& text : said) all += text + "\n";
    EXPECT_NE(all.find("No single change turns the verdict"), std::string::npos) << all;
    EXPECT_NE(all.find("Remove all 3 of them from the database"), std::string::npos) << all;
    EXPECT_NE(all.find("Repair &anyway"), std::string::npos) << all;
    EXPECT_NE(all.find("Make it writable"), std::string::npos) << all;
    for (const char* word : {"veltrap-db", " --", "offset"}) EXPECT_EQ(all.find(word), std::string::npos) << word << " in:\n" << all;
}

// How wide text is in the system's message font, the window's own.
int text_width(const std::string& text) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ was = SelectObject(dc, font);
    const std::wstring wide = veltrap::utf8_to_wide(text);
    SIZE size = {};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, was);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return size.cx;
}

// Each part of the status bar is as wide as its text (in a window wide
// enough for them all; else the last is cut, and its tooltip holds it all),
// and the rows show only the times their records were seen.
TEST_F(ManagerTest, StatusBarPartsAreAsWideAsTheirTextAndRowsShowOnlyTheirOwnTimes) {
    test::write_file(test::data_file(kDb), old_database(1000000));
    start();
    SetWindowPos(main_, nullptr, 0, 0, 1010, 500, SWP_NOZORDER);  // as wide as the screen lets it be
    type_filter("user1");
    run_command(IDM_RELOAD);
    EXPECT_EQ(manager_.status_text(0), "111,111 shown of 1,000,000 records: 0 good, 0 bad, 1,000,000 mixed, 0 unused");
    EXPECT_EQ(manager_.status_text(1), "39,888,931 bytes");
    for (int part = 0; part < 4; ++part) {
        const std::string text = manager_.status_text(part);
        const RECT r = manager_.status_rect(part);
        EXPECT_FALSE(text.empty()) << part;
        EXPECT_GE(r.right - r.left, text_width(text)) << part << ": " << text;
    }
    close();
    test::write_file(test::data_file(kDb), kFour);
    start();
    type_filter("example.org");  // alice good only, Bob bad only, dave neither
    // Which of the two times each row shows.
    std::vector<std::string> shown;
    for (const std::string& row : copied_rows()) {
        const std::size_t lastGood = row.find('\t', row.find('\t', row.find('\t', row.find('\t') + 1) + 1) + 1) + 1;
        const std::size_t lastBad = row.find('\t', lastGood) + 1;
        shown.push_back(row.substr(0, row.find('\t')) + (lastBad - lastGood > 1 ? " good" : "") +
                        (lastBad < row.size() ? " bad" : ""));
    }
    const std::vector<std::string> expected = {"alice@example.org good", "Bob@Example.ORG bad", "dave@example.org"};
    EXPECT_EQ(shown, expected);
}

// The list the plug-in reads ends at a Ctrl-Z: Ignore puts the new line
// before it, every other byte kept, and a second Ignore finds it there; the
// Ignore list view marks what the plug-in does not read and takes a line off.
TEST_F(ManagerTest, IgnoreAddsBeforeTheCtrlZAtWhichThePlugInsReadEnds) {
    const std::string list = test::data_file(kIgnore);
    const std::string before = "first@x.example\r\n\x1a\r\nafter@ctrlz.example\r\n";
    test::write_file(test::data_file(kDb), kFour);
    test::write_file(list, before);
    start();
    type_filter("Bob");
    run_command(IDM_SELECT_ALL);
    run_command(IDM_IGNORE);
    const std::string added = "first@x.example\r\nBob@Example.ORG\r\n\x1a\r\nafter@ctrlz.example\r\n";
    EXPECT_EQ(test::read_file(list), added);
    EXPECT_NE(manager_.status_text(3).find("before the Ctrl-Z"), std::string::npos) << manager_.status_text(3);
    EXPECT_EQ(copied_rows().at(0).substr(0, 28), "Bob@Example.ORG\tbad, ignored");
    run_command(IDM_IGNORE);
    EXPECT_NE(manager_.status_text(3).find("ignored already"), std::string::npos) << manager_.status_text(3);
    EXPECT_EQ(test::read_file(list), added);
    // The plug-in reads it so: the message to Bob is no longer spam.
    const std::string message = reference_folder() + "message.eml";
    test::write_file(message, "To: Bob@Example.ORG\r\nSubject: offer\r\n\r\nbody\r\n");
    const test::ProcessResult explained = veltrap_db({"--db", test::data_file(kDb), "explain", message});
    EXPECT_NE(explained.output.find("verdict: not spam"), std::string::npos) << explained.output;

    post_command(IDM_IGNORE_LIST);
    HWND view = nullptr;
    ASSERT_TRUE(wait_for([&] { return (view = dialog_of(main_)) != nullptr; })) << "no Ignore list view";
    const HWND lines = GetDlgItem(view, IDC_LINES);
    std::vector<std::string> shown;
    for (int i = 0; i < static_cast<int>(SendMessageW(lines, LB_GETCOUNT, 0, 0)); ++i) {
        wchar_t line[512] = L"";
        SendMessageW(lines, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
        shown.push_back(veltrap::wide_to_utf8(line));
    }
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1], "Bob@Example.ORG");
    EXPECT_EQ(shown[2].rfind("(not read by the plug-in: the list ends at a Ctrl-Z here)", 0), 0u) << shown[2];
    EXPECT_EQ(shown[3], "(not read by the plug-in: after the Ctrl-Z) after@ctrlz.example");
    SendMessageW(lines, LB_SETCURSEL, 0, 0);
    PostMessageW(view, WM_COMMAND, IDC_REMOVE_LINE, 0);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dialog_of(view)) != nullptr; })) << "no question";
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(box); }));
    SendMessageW(view, WM_NULL, 0, 0);
    EXPECT_EQ(test::read_file(list), "Bob@Example.ORG\r\n\x1a\r\nafter@ctrlz.example\r\n");
    SetDlgItemTextW(view, IDC_NEW_LINE, L"carol@other.net");
    SendMessageW(view, WM_COMMAND, IDC_ADD, 0);
    EXPECT_EQ(test::read_file(list), "Bob@Example.ORG\r\ncarol@other.net\r\n\x1a\r\nafter@ctrlz.example\r\n");
    PostMessageW(view, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(view); }));
    EXPECT_TRUE(manager_.wait_idle());
    type_filter("carol");
    EXPECT_EQ(copied_rows().at(0).substr(0, 30), "carol@other.net\tmixed, ignored");
}

// A host under Program Files run without administrator rights keeps its
// database in the VirtualStore copy of its plugins folder (LOCALAPPDATA here;
// Wine redirects nothing, so the copy is made by hand), while the ignore
// list is only in the plugins folder itself: that is the list the plug-in
// reads, and Ignore writes it whole, with the new line, where the host's
// own change of it would go: into the copy.
TEST_F(ManagerTest, IgnoreEditsTheListThePlugInReadsBesideAVirtualStoreDatabase) {
    char programFiles[MAX_PATH] = "";
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles), S_OK);
    const std::string host = std::string(programFiles) + "\\veltrap-manager-tests\\";
    const std::string localAppData = reference_folder() + "local-app-data";
    const std::string copy = localAppData + "\\VirtualStore" + host.substr(2) + "plugins\\";
    test::remove_tree(host.substr(0, host.size() - 1));
    for (const std::string& folder : {host, host + "plugins"}) test::make_folder(folder);
    for (std::size_t at = copy.find('\\', 3); at != std::string::npos; at = copy.find('\\', at + 1))
        test::make_folder(copy.substr(0, at));
    for (const char* program : {"veltrap-manager.exe", "veltrap-db.exe"})
        test::write_file(host + program, *test::read_file(test::exe_folder() + program));
    const std::string kept = "keep1@ignored.example\r\nkeep2@ignored.example\r\n";
    test::write_file(host + "plugins\\" + kIgnore, kept);
    test::write_file(copy + kDb, db_header(2) + db_record("keep1@ignored.example", 0, 3, 0, 1600000000) +
                                     db_record("new@x.example", 0, 2, 0, 1600000000));
    const std::string message = reference_folder() + "message.eml";
    test::write_file(message, "To: keep1@ignored.example\r\nSubject: offer\r\n\r\nbody\r\n");
    test::set_environment("LOCALAPPDATA", localAppData);
    ASSERT_TRUE(manager_.start(host)) << "the main window did not appear";
    main_ = manager_.main();
    list_ = manager_.control(IDC_LIST);
    filter_ = manager_.control(IDC_FILTER);
    const std::vector<std::string> rows = copied_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rfind("keep1@ignored.example\tbad, ignored\t", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("new@x.example\tbad\t", 0), 0u) << rows[1];
    type_filter("new@x");
    run_command(IDM_SELECT_ALL);
    run_command(IDM_IGNORE);
    close();
    EXPECT_EQ(test::read_file(host + "plugins\\" + kIgnore), kept);
    EXPECT_EQ(test::read_file(copy + kIgnore), kept + "new@x.example\r\n");
    const test::ProcessResult where = test::run_program(host + "veltrap-db.exe", {"where"}, host);
    EXPECT_NE(where.output.find(copy + kIgnore), std::string::npos) << where.output;
    const test::ProcessResult explained = test::run_program(host + "veltrap-db.exe", {"explain", message}, host);
    EXPECT_NE(explained.output.find("verdict: not spam"), std::string::npos) << explained.output;
    test::set_environment("LOCALAPPDATA", "");
    test::remove_tree(host.substr(0, host.size() - 1));
}

// Help: /? prints the usage, Contents says plainly that missing pages are
// missing, About gives the version; every menu item has an access key of
// its own within its menu.
TEST_F(ManagerTest, HelpUsageAboutAndAnAccessKeyForEveryMenuItem) {
    for (const char* program : {"veltrap-manager.exe", "veltrap-db.exe"}) {
        const test::ProcessResult usage = test::run_program(test::exe_folder() + program, {"/?"}, test::exe_folder());
        EXPECT_EQ(usage.exitCode, 0) << program;
        EXPECT_NE(usage.output.find(std::string(program, std::strlen(program) - 4) + " "), std::string::npos)
            << program << ": " << usage.output;
    }
    test::write_file(test::data_file(kDb), kFour);
    start();
    const std::string missing = answer(IDM_HELP, IDOK);
    EXPECT_NE(missing.find("The help pages are not installed: " + test::exe_folder() + "veltrap-help\\index.html is missing"),
              std::string::npos)
        << missing;
    const std::string about = answer(IDM_ABOUT, IDOK);
    EXPECT_NE(about.find("veltrap-manager, version "), std::string::npos) << about;

    const HMODULE exe = LoadLibraryExA((test::exe_folder() + "veltrap-manager.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    const HMENU menu = LoadMenuW(exe, MAKEINTRESOURCEW(IDR_MENU));
    ASSERT_NE(menu, nullptr);
    const std::function<void(HMENU, const std::string&)> check = [&](HMENU m, const std::string& where) {
        std::string keys;
        for (int i = 0; i < GetMenuItemCount(m); ++i) {
            wchar_t name[256] = L"";
            if (GetMenuStringW(m, static_cast<UINT>(i), name, 256, MF_BYPOSITION) == 0) continue;  // a separator
            const std::string text = veltrap::wide_to_utf8(name);
            const std::size_t amp = text.find('&');
            EXPECT_TRUE(amp != std::string::npos && amp + 1 < text.size()) << where << text;
            if (amp == std::string::npos || amp + 1 >= text.size()) continue;
            const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])));
            EXPECT_EQ(keys.find(key), std::string::npos) << where << text << ": its key is another item's";
            keys += key;
            if (const HMENU sub = GetSubMenu(m, i)) check(sub, where + text + " > ");
        }
    };
    check(menu, "");
    DestroyMenu(menu);
    FreeLibrary(exe);
}

TEST_F(ManagerTest, KeepsItsWindowSizeBetweenRuns) {
    test::write_file(test::data_file(kDb), kFour);
    start();
    SetWindowPos(main_, nullptr, 30, 40, 700, 450, SWP_NOZORDER);
    RECT before;
    GetWindowRect(main_, &before);
    close();
    start();
    RECT after;
    GetWindowRect(main_, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
}

// Links planted at the ignore list's names (the list, its backup, its lock),
// to a file of someone else's: Ignore refuses, says why, and the file behind
// the link keeps its bytes.
TEST_F(ManagerTest, IgnoreNeverWritesThroughALinkAtTheListsNames) {
    const std::string list = test::data_file(kIgnore), victim = reference_folder() + "victim.txt";
    const std::string victimBytes = "keep@ignored.example\r\n", listBytes = "first@x.example\r\n";
    for (const bool symbolic : {false, true}) {
        for (const std::string at : {list, list + ".bak", list + ".lock"}) {
            SCOPED_TRACE(at + (symbolic ? " (symbolic link)" : " (hard link)"));
            test::reset_data_folder();
            test::write_file(test::data_file(kDb), kFour);
            test::write_file(victim, victimBytes);
            if (at != list) test::write_file(list, listBytes);
            ASSERT_TRUE(test::plant_link(victim, at, symbolic));
            start();
            type_filter("carol");
            run_command(IDM_SELECT_ALL);
            post_command(IDM_IGNORE);
            HWND box = nullptr;
            ASSERT_TRUE(wait_for([&] { return (box = dialog_of(main_)) != nullptr; })) << "no refusal shown";
            std::string said;
            wait_for([&] { return (said = dialog_text(box)).find("unchanged") != std::string::npos; });
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            wait_for([&] { return !IsWindow(box); });
            EXPECT_TRUE(said.find(at) != std::string::npos && said.find(" is a link (") != std::string::npos) << said;
            EXPECT_EQ(test::read_file(victim), victimBytes);
            if (at != list) {
                EXPECT_EQ(test::read_file(list), listBytes);
            }
            close();
            test::remove_link(at);
        }
    }
}

}  // namespace
