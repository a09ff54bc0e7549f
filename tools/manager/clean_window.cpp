#include "clean_window.h"

#include "commands.h"
#include "database_file.h"
#include "manager_ids.h"
#include "tool_actions.h"
#include "windows_text.h"

namespace manager {

namespace {

struct CleanState {
    std::string dbPath;
    bool cleaned = false;
};

// The options the dialog's fields give; false (and the user told) when they give none.
bool read_options(HWND dialog, dbtool::Options& o) {
    BOOL ok = FALSE;
    if (IsDlgButtonChecked(dialog, IDC_USE_OLDER) == BST_CHECKED) {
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
    if (!o.olderThanDays && !o.seenFewerThan) {
        say_error(dialog, "Tick at least one of the two: which records should go?");
        return false;
    }
    return true;
}

void run(HWND dialog, CleanState& state, bool dryRun) {
    dbtool::Options o;
    o.command = "clean";
    o.dryRun = dryRun;
    if (!read_options(dialog, o)) return;
    if (!dryRun) {
        // The question names what would go, and defaults to No.
        std::uint64_t records = 0;
        dbtool::ClassCounts going;
        try {
            going = dbtool::count_cleaned(state.dbPath, o, records);
        } catch (const std::exception& e) {
            return say_error(dialog, e.what());
        }
        if (going.total() == 0) {
            SetDlgItemTextW(dialog, IDC_TEXT, L"No record matches: there is nothing to remove.");
            return;
        }
        const std::string question = "Remove " + dbtool::removed_of(going, records) +
                                     " from the database?\nThe old database is kept as " +
                                     dbtool::backup_path(state.dbPath) + ".";
        if (MessageBoxW(dialog, wide(question).c_str(), L"Clean the database",
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    }
    const ToolRun r = run_tool([&] { return dbtool::clean(state.dbPath, o); });
    SetDlgItemTextW(dialog, IDC_TEXT, edit_text(r.text + (r.failed ? r.error + "\n" : "")).c_str());
    if (!dryRun && !r.failed) state.cleaned = true;
}

INT_PTR CALLBACK clean_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    CleanState* state = reinterpret_cast<CleanState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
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

bool run_clean_dialog(HWND owner, const std::string& dbPath) {
    CleanState state{dbPath};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CLEAN), owner, clean_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.cleaned;
}

}  // namespace manager
