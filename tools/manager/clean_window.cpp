/*
 * Runs a modal dialog that removes records by age or by how seldom they were seen, with a preview
 * that changes nothing. Both buttons go through run, which turns the fields into tool options: a
 * preview starts the command at once, while a real clean first counts what would go and asks.
 * Reading and writing happen off the dialog's thread; results come back in shared objects that the
 * closing callbacks show. The dialog's state lives on the stack of the function that opens it,
 * which returns whether a clean succeeded.
 */
#include "clean_window.h"

#include <memory>
#include <vector>

#include "commands.h"
#include "database_file.h"
#include "manager_ids.h"
#include "tool_actions.h"
#include "windows_text.h"
#include "work.h"

namespace manager {

namespace {

// Reached through the dialog's DWLP_USER slot. cleaned is set by a successful clean and not reset,
// so a preview afterwards does not hide that the database changed.
struct CleanState {
    std::string dbPath;
    bool cleaned = false;
};

// The dialog's controls that work disables while it runs.
const std::vector<int> kFields = {IDC_USE_OLDER, IDC_OLDER_THAN, IDC_USE_SEEN, IDC_SEEN_FEWER, IDC_PREVIEW, IDOK, IDCANCEL};

// The options the dialog's fields give; false (and the user told) when they give none.
bool read_options(HWND dialog, dbtool::Options& o) {
    BOOL ok = FALSE;
    if (IsDlgButtonChecked(dialog, IDC_USE_OLDER) == BST_CHECKED) {
        // Read as unsigned, so an empty field, a minus sign or other text leaves ok FALSE; 100000
        // passes and 100001 is refused. A field whose box is not ticked is not read at all.
        const UINT days = GetDlgItemInt(dialog, IDC_OLDER_THAN, &ok, FALSE);
        if (!ok || days > 100000) {
            say_error(dialog, "The number of days must be a whole number from 0 to 100000.");
            return false;
        }
        o.olderThanDays = days;
    }
    if (IsDlgButtonChecked(dialog, IDC_USE_SEEN) == BST_CHECKED) {
        const UINT times = GetDlgItemInt(dialog, IDC_SEEN_FEWER, &ok, FALSE);
        if (!ok) {
            say_error(dialog, "The number of times must be a whole number.");
            return false;
        }
        o.seenFewerThan = times;
    }
    // Without a condition there is nothing to choose records by, so neither the preview nor the
    // clean is started.
    if (!o.olderThanDays && !o.seenFewerThan) {
        say_error(dialog, "Tick at least one of the two: which records should go?");
        return false;
    }
    return true;
}

// Runs the clean (or its dry run) off the window's thread and shows its account.
void clean(HWND dialog, CleanState& state, const dbtool::Options& o) {
    // Held by shared_ptr because the work fills it and the closing callback reads it, both after
    // this function has returned.
    auto r = std::make_shared<ToolRun>();
    const std::string path = state.dbPath;
    const bool dryRun = o.dryRun;
    const bool started = start_dialog_work(
        dialog, kFields, walks_of(path, dryRun ? 1 : 3), [r, path, o] { *r = run_tool([&] { return dbtool::clean(path, o); }); },
        [dialog, r, dryRun, &state] {
            SetFocus(GetDlgItem(dialog, IDC_PREVIEW));
            // Cancelling counts only if the run also failed: a cancel that came after the command
            // had finished shows the normal account, because the change was made.
            const std::string text = work_cancelled() && r->failed
                                         ? std::string(dryRun ? "The preview was cancelled." : "Clean was cancelled; the database is unchanged.")
                                         : r->text + (r->failed ? r->error + "\n" : "");
            SetDlgItemTextW(dialog, IDC_TEXT, edit_text(shortened(text)).c_str());
            if (!dryRun && !r->failed) state.cleaned = true;
        });
    // Written only when the work started; otherwise the text of whatever is running stays.
    if (started) SetDlgItemTextW(dialog, IDC_TEXT, dryRun ? L"Finding the records that would go..." : L"Cleaning...");
}

// A preview goes straight to clean. A real clean takes two rounds of work: the count, then, from
// its closing callback and only after a Yes, the command itself with the same options.
void run(HWND dialog, CleanState& state, bool dryRun) {
    dbtool::Options o;
    o.command = "clean";
    o.dryRun = dryRun;
    if (!read_options(dialog, o)) return;
    if (dryRun) return clean(dialog, state, o);
    // First what would go, counted off the window's thread: the question
    // names it, and defaults to No.
    struct Count {
        dbtool::ClassCounts going;
        std::uint64_t records = 0;
        std::string error;
    };
    auto count = std::make_shared<Count>();
    const std::string path = state.dbPath;
    start_dialog_work(
        dialog, kFields, walks_of(path, 1),
        [count, path, o] {
            try {
                count->going = dbtool::count_cleaned(path, o, count->records);
            } catch (const std::exception& e) {
                // The message is kept as text so that the closing callback can show it in a box
                // owned by the dialog.
                count->error = e.what();
            }
        },
        [dialog, count, path, o, &state] {
            if (work_cancelled()) {
                SetDlgItemTextW(dialog, IDC_TEXT, L"Clean was cancelled; the database is unchanged.");
                return;
            }
            if (!count->error.empty()) return say_error(dialog, count->error);
            if (count->going.total() == 0) {
                SetDlgItemTextW(dialog, IDC_TEXT, L"No record matches: there is nothing to remove.");
                return;
            }
            const std::string question = "Remove " + dbtool::removed_of(count->going, count->records) +
                                         " from the database?\nThe old database is kept as " + dbtool::backup_path(path) + ".";
            if (MessageBoxW(dialog, wide(question).c_str(), L"Clean the database", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
                IDYES)
                clean(dialog, state, o);
        });
}

// Messages go to dialog_work_takes first, so running work can claim them before the buttons act on
// them.
INT_PTR CALLBACK clean_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CleanState* state = reinterpret_cast<CleanState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (dialog_work_takes(message, wParam)) return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            // run_clean_dialog passes the address of its state as lParam; the button handlers
            // dereference it, so it must be stored here, before a command can come.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetDlgItemInt(dialog, IDC_OLDER_THAN, 365, FALSE);
            SetDlgItemInt(dialog, IDC_SEEN_FEWER, 2, FALSE);
            CheckDlgButton(dialog, IDC_USE_OLDER, BST_CHECKED);
            SendMessageW(dialog, DM_SETDEFID, IDC_PREVIEW, 0);  // Enter previews; only Clean removes
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_PREVIEW: run(dialog, *state, true); return TRUE;
                case IDOK: run(dialog, *state, false); return TRUE;
                case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

// state can live on this stack frame because DialogBoxParamW returns only after the dialog has
// ended.
bool run_clean_dialog(HWND owner, const std::string& dbPath) {
    CleanState state{dbPath};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CLEAN), owner, clean_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.cleaned;
}

}  // namespace manager
