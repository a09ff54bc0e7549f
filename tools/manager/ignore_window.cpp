/*
 * Shows the ignore list in a modal dialog and lets the user add a line or take one off. Each edit
 * is written to the file at once by the functions of tool_actions, and show then reads the whole
 * file again, so the box reflects the file and not a guess at it. The lines read are kept beside
 * the box, whose row numbers index them. The dialog returns whether an edit succeeded, so that its
 * caller can reload.
 */
#include "ignore_window.h"

#include <vector>

#include "manager_ids.h"
#include "records.h"
#include "windows_text.h"

namespace manager {

namespace {

// lines holds what the list box shows, in the same order. A row number from the box is used as an
// index here, so the box must not sort its rows.
struct IgnoreState {
    IgnoreListPlace list;
    std::vector<ListedLine> lines;
    bool changed = false;
};

// Refills the box from the file; said is the account of the edit just made, or empty at the start.
void show(HWND dialog, IgnoreState& state, const std::string& said) {
    SetDlgItemTextW(dialog, IDC_LIST_PATH,
                    wide("The plug-in reads " + state.list.reads + ". Addresses that a line names are left out of its "
                         "judgement; a line names every address it begins.")
                        .c_str());
    const HWND box = GetDlgItem(dialog, IDC_LINES);
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    try {
        state.lines = ignore_list_lines(state.list);
    } catch (const std::exception& e) {
        // The box is already empty at this point, so the old lines are dropped too and no row
        // number can reach them.
        state.lines.clear();
        return say_error(dialog, e.what());
    }
    // Of the lines the plug-in does not reach, the first is marked as the place where the list
    // ends and the others as coming after it. With three lines and the Ctrl-Z in the second, row 1
    // is plain, row 2 says "ends at a Ctrl-Z here" and row 3 "after the Ctrl-Z".
    bool endShown = false;
    for (const ListedLine& l : state.lines) {
        std::string text = dbtool::printable(l.text);
        if (!l.read) {
            text = "(not read by the plug-in: " + std::string(endShown ? "after the Ctrl-Z" : "the list ends at a Ctrl-Z here") +
                   ") " + text;
            endShown = true;
        }
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text).c_str()));
    }
    SetDlgItemTextW(dialog, IDC_LIST_SAID, wide(said).c_str());
    // Refilling the box clears its selection, so there is no line for Remove to act on until one
    // is picked.
    EnableWindow(GetDlgItem(dialog, IDC_REMOVE_LINE), FALSE);
}

void add(HWND dialog, IgnoreState& state) {
    std::string line = window_text(GetDlgItem(dialog, IDC_NEW_LINE));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // Blanks and tabs at the end are gone by now, so a line of nothing but blanks is refused here
    // as well.
    if (line.empty()) return say_error(dialog, "Type the address (or the start of the addresses) to be ignored first.");
    try {
        // If this throws, the typed text stays in its field and the box is left alone, so the user
        // can correct the line and try again.
        const std::string account = add_to_ignore_list(state.list, {line});
        state.changed = true;
        SetDlgItemTextW(dialog, IDC_NEW_LINE, L"");
        show(dialog, state, account);
    } catch (const std::exception& e) {
        say_error(dialog, e.what());
    }
}

void remove(HWND dialog, IgnoreState& state) {
    const LRESULT at = SendDlgItemMessageW(dialog, IDC_LINES, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives -1 when no row is selected.
    if (at < 0 || static_cast<std::size_t>(at) >= state.lines.size()) return;
    const std::string text = state.lines[static_cast<std::size_t>(at)].text;
    if (MessageBoxW(dialog, wide("Take the line \"" + dbtool::printable(text) + "\" off the ignore list?").c_str(),
                    L"Ignore list", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    try {
        // Passes the text along with the row number, since the file may have changed since show
        // read it and the number alone could then mean another line.
        const std::string account = remove_ignore_line(state.list, static_cast<std::size_t>(at), text);
        state.changed = true;
        show(dialog, state, account);
    } catch (const std::exception& e) {
        say_error(dialog, e.what());
    }
}

INT_PTR CALLBACK ignore_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    IgnoreState* state = reinterpret_cast<IgnoreState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            show(dialog, *reinterpret_cast<IgnoreState*>(lParam), "");
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_LINES:
                    if (HIWORD(wParam) == LBN_SELCHANGE)
                        EnableWindow(GetDlgItem(dialog, IDC_REMOVE_LINE),
                                     SendDlgItemMessageW(dialog, IDC_LINES, LB_GETCURSEL, 0, 0) >= 0);
                    return TRUE;
                case IDC_ADD: add(dialog, *state); return TRUE;
                case IDC_REMOVE_LINE: remove(dialog, *state); return TRUE;
                // Both ways out do the same: the edits are already in the file, so there is
                // nothing left to accept or undo.
                case IDOK:
                case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

// The state outlives the dialog because DialogBoxParamW returns only once it has ended.
bool run_ignore_list_dialog(HWND owner, const IgnoreListPlace& list) {
    IgnoreState state{list, {}, false};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_IGNORE), owner, ignore_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.changed;
}

}  // namespace manager
