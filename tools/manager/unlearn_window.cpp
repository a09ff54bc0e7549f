/*
 * Asks which verdict a message was learned with, previews the unlearn as a dry run, and carries it
 * out once on request. The UnlearnState on run_unlearn_dialog's stack is shared with the dialog
 * procedure through DWLP_USER. Each choice of verdict runs preview, which enables or disables the
 * IDOK button, and carry_out relies on that button's state. The account is filled only by a
 * successful unlearn, so it also serves as the result.
 */
#include "unlearn_window.h"

#include "commands.h"
#include "manager_ids.h"
#include "tool_actions.h"
#include "windows_text.h"

namespace manager {

namespace {

struct UnlearnState {
    std::string dbPath, message;
    LearnedAs learnedAs;
    std::string account;  // of the unlearn carried out
};

// The verdict is read from the radio buttons each time, not kept in the state; with neither
// checked it is unknown, and no command is run.
LearnedAs chosen(HWND dialog) {
    if (IsDlgButtonChecked(dialog, IDC_AS_SPAM) == BST_CHECKED) return LearnedAs::spam;
    if (IsDlgButtonChecked(dialog, IDC_AS_HAM) == BST_CHECKED) return LearnedAs::ham;
    return LearnedAs::unknown;
}

// Preview and real run differ only in dryRun, so what was shown is worked out from the same
// options as what is done.
ToolRun unlearn(const UnlearnState& state, LearnedAs learnedAs, bool dryRun) {
    dbtool::Options o;
    o.command = "unlearn";
    o.spam = learnedAs == LearnedAs::spam;
    o.ham = learnedAs == LearnedAs::ham;
    o.dryRun = dryRun;
    o.operands = {state.message};
    return run_tool([&] { return dbtool::unlearn(state.dbPath, o); });
}

void show(HWND dialog, const std::string& text) { SetDlgItemTextW(dialog, IDC_TEXT, edit_text(text).c_str()); }

// Shows what unlearning with the chosen verdict would do; Unlearn is offered
// only when that could be worked out.
void preview(HWND dialog, const UnlearnState& state) {
    const LearnedAs learnedAs = chosen(dialog);
    bool possible = false;
    if (learnedAs == LearnedAs::unknown) {
        show(dialog, "Was " + state.message + " learned as spam or as not spam?\n");
    } else {
        const ToolRun r = unlearn(state, learnedAs, true);
        show(dialog, r.text + (r.failed ? r.error + "\n" : ""));
        possible = !r.failed;
    }
    EnableWindow(GetDlgItem(dialog, IDOK), possible);
}

void carry_out(HWND dialog, UnlearnState& state) {
    const LearnedAs learnedAs = chosen(dialog);
    // The enabled button is the record that the last preview succeeded, so a verdict whose dry run
    // failed is not carried out even if the IDOK command arrives.
    if (learnedAs == LearnedAs::unknown || !IsWindowEnabled(GetDlgItem(dialog, IDOK))) return;
    const ToolRun r = unlearn(state, learnedAs, false);
    if (r.failed) {
        show(dialog, r.text + r.error + "\n");
        // Leaves account empty and the buttons as they were, so the user can try again or choose
        // the other verdict.
        return say_error(dialog, r.error);
    }
    state.account = r.text;
    show(dialog, r.text);
    // Done once: a second unlearn would count the message down again.
    for (int id : {IDOK, IDC_AS_SPAM, IDC_AS_HAM}) EnableWindow(GetDlgItem(dialog, id), FALSE);
    // The disabled IDOK can no longer be the default button or hold the focus, so both pass to
    // IDCANCEL and the keyboard keeps working.
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    SetFocus(GetDlgItem(dialog, IDCANCEL));
}

INT_PTR CALLBACK unlearn_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG stores the pointer, which is why that case takes it from lParam
    // instead.
    UnlearnState* state = reinterpret_cast<UnlearnState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<UnlearnState*>(lParam);
            SetWindowTextW(dialog, wide("Unlearn " + state->message).c_str());
            if (state->learnedAs != LearnedAs::unknown)
                CheckDlgButton(dialog, state->learnedAs == LearnedAs::spam ? IDC_AS_SPAM : IDC_AS_HAM, BST_CHECKED);
            preview(dialog, *state);
            SetFocus(GetDlgItem(dialog, state->learnedAs == LearnedAs::ham ? IDC_AS_HAM : IDC_AS_SPAM));
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_AS_SPAM:
                case IDC_AS_HAM:
                    if (HIWORD(wParam) == BN_CLICKED) preview(dialog, *state);
                    return TRUE;
                case IDOK: carry_out(dialog, *state); return TRUE;
                case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

std::string run_unlearn_dialog(HWND owner, const std::string& dbPath, const std::string& message, LearnedAs learnedAs) {
    // May live on the stack because DialogBoxParamW returns only after the dialog has ended.
    UnlearnState state{dbPath, message, learnedAs, ""};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UNLEARN), owner, unlearn_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.account;
}

}  // namespace manager
