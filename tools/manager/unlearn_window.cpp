/*
 * Previews and then carries out the unlearning of one message in a modal dialog. Picking a verdict
 * starts a dry run off the window's thread, and its outcome decides whether the IDOK button is
 * enabled; that button starts the real run with the verdict picked. Both runs go through one
 * function and differ in the dryRun option, the walks asked for and the callback at the end. The
 * state lives on the stack of run_unlearn_dialog while the dialog is open, and the dialog
 * procedure reaches it through DWLP_USER.
 */
#include "unlearn_window.h"

#include <memory>
#include <vector>

#include "commands.h"
#include "manager_ids.h"
#include "tool_actions.h"
#include "windows_text.h"
#include "work.h"

namespace manager {

namespace {

// learnedAs is only the verdict to start with; after WM_INITDIALOG the buttons are asked instead.
// account stays empty until a real run succeeds, and the caller reads empty as nothing unlearned.
struct UnlearnState {
    std::string dbPath, message;
    LearnedAs learnedAs;
    std::string account;  // of the unlearn carried out
};

LearnedAs chosen(HWND dialog) {
    if (IsDlgButtonChecked(dialog, IDC_AS_SPAM) == BST_CHECKED) return LearnedAs::spam;
    if (IsDlgButtonChecked(dialog, IDC_AS_HAM) == BST_CHECKED) return LearnedAs::ham;
    return LearnedAs::unknown;
}

// The dialog's controls that work disables while it runs.
const std::vector<int> kFields = {IDC_AS_SPAM, IDC_AS_HAM, IDOK, IDCANCEL};

void show(HWND dialog, const std::string& text) { SetDlgItemTextW(dialog, IDC_TEXT, edit_text(text).c_str()); }

// Runs the unlearn (or its dry run) off the window's thread; then shows what
// it said, or that it was cancelled, and hands it to done.
void unlearn(HWND dialog, const UnlearnState& state, LearnedAs learnedAs, bool dryRun,
             std::function<void(const ToolRun&)> done) {
    dbtool::Options o;
    o.command = "unlearn";
    // Callers rule out LearnedAs::unknown first, as it would leave both flags false.
    o.spam = learnedAs == LearnedAs::spam;
    o.ham = learnedAs == LearnedAs::ham;
    o.dryRun = dryRun;
    o.operands = {state.message};
    // The work and the finishing callback share the result; the work has its own copies of the
    // path and options, so it does not touch the dialog or state.
    auto r = std::make_shared<ToolRun>();
    const std::string path = state.dbPath;
    if (start_dialog_work(dialog, kFields, walks_of(path, dryRun ? 1 : 3),
                          [r, path, o] { *r = run_tool([&] { return dbtool::unlearn(path, o); }); },
                          [dialog, r, dryRun, done = std::move(done)] {
                              // Both are asked, so a run that ended well in spite of a cancel
                              // keeps its own text. The error is replaced before done is called,
                              // as carry_out shows it in a message box too.
                              if (r->failed && work_cancelled()) {
                                  r->error = dryRun ? "The preview was cancelled." : "Unlearn was cancelled; the database is unchanged.";
                                  r->text.clear();
                              }
                              show(dialog, r->text + (r->failed ? r->error + "\n" : ""));
                              done(*r);
                          }))
        show(dialog, dryRun ? "Working out what unlearning would do..." : "Unlearning...");
}

// Shows what unlearning with the chosen verdict would do; Unlearn is offered
// only when that could be worked out.
void preview(HWND dialog, const UnlearnState& state) {
    const LearnedAs learnedAs = chosen(dialog);
    bool possible = false;
    if (learnedAs == LearnedAs::unknown) {
        show(dialog, "Was " + state.message + " learned as spam or as not spam?\n");
    } else {
        // Here the callback sets the button once the dry run has ended; the last line of this
        // function is reached only without a verdict, and disables it.
        return unlearn(dialog, state, learnedAs, true,
                       [dialog](const ToolRun& r) { EnableWindow(GetDlgItem(dialog, IDOK), !r.failed); });
    }
    EnableWindow(GetDlgItem(dialog, IDOK), possible);
}

void carry_out(HWND dialog, UnlearnState& state) {
    const LearnedAs learnedAs = chosen(dialog);
    // An enabled button stands for a dry run that succeeded, so the command does nothing without
    // one.
    if (learnedAs == LearnedAs::unknown || !IsWindowEnabled(GetDlgItem(dialog, IDOK))) return;
    unlearn(dialog, state, learnedAs, false, [dialog, &state](const ToolRun& r) {
        if (r.failed) return say_error(dialog, r.error);
        state.account = r.text;
        // Done once: a second unlearn would count the message down again.
        for (int id : {IDOK, IDC_AS_SPAM, IDC_AS_HAM}) EnableWindow(GetDlgItem(dialog, id), FALSE);
        // With IDOK disabled, Enter has to go to the button that closes the dialog.
        SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
        SetFocus(GetDlgItem(dialog, IDCANCEL));
    });
}

INT_PTR CALLBACK unlearn_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    UnlearnState* state = reinterpret_cast<UnlearnState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (dialog_work_takes(message, wParam)) return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<UnlearnState*>(lParam);
            SetWindowTextW(dialog, wide("Unlearn " + state->message).c_str());
            if (state->learnedAs != LearnedAs::unknown)
                CheckDlgButton(dialog, state->learnedAs == LearnedAs::spam ? IDC_AS_SPAM : IDC_AS_HAM, BST_CHECKED);
            // Reads the verdict back from the buttons, so it has to come after the check above;
            // with neither checked it asks for one.
            preview(dialog, *state);
            SetFocus(GetDlgItem(dialog, state->learnedAs == LearnedAs::ham ? IDC_AS_HAM : IDC_AS_SPAM));
            // FALSE keeps Windows from moving the focus set above to its own default control.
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
    // DialogBoxParamW returns only when the dialog has closed, so the pointer to this local stays
    // good for as long as the dialog uses it.
    UnlearnState state{dbPath, message, learnedAs, ""};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UNLEARN), owner, unlearn_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.account;
}

}  // namespace manager
