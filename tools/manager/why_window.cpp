/*
 * Explains the verdict on a message and lets the user apply one of the changes that would turn it.
 * show fills the window: it runs explain for the readable text, then works out the explanation
 * again as data for the list of changes and the buttons. apply and unlearn act on the shared
 * WhyState, set changed on success and call show again, so the window reflects the new database
 * and ignore list. The state lives in run_why_dialog's frame and reaches the handlers through
 * DWLP_USER.
 */
#include "why_window.h"

#include <vector>

#include "commands.h"
#include "explain_settings.h"
#include "explanation.h"
#include "header_list.h"
#include "mail_reader.h"
#include "manager_ids.h"
#include "records.h"
#include "tool_actions.h"
#include "unlearn_window.h"
#include "windows_text.h"

namespace manager {

namespace {

struct WhyState {
    std::string dbPath, message;
    // In the order of the list box's entries; show replaces it on each refresh.
    std::vector<dbtool::VerdictChange> turns;
    bool changed = false;
};

// Works out the explanation of the first message the reader finds.
class FirstMessage : public mail::MailVisitor {
public:
    // Keeps references only, so the path and the settings must outlive the visitor; explanation_of
    // holds both until reading is over.
    FirstMessage(const std::string& dbPath, const dbtool::ExplainSettings& settings)
        : dbPath_(dbPath), settings_(settings) {}
    bool message(const mail::MailMessage& message) override {
        const std::vector<mail::HeaderField> fields = mail::parse_header_fields(message.headers);
        const mail::HeaderList list(fields);  // points into fields
        explanation = dbtool::explain_check(dbPath_, settings_.ignorePath, list.get(), settings_.prio);
        found = true;
        // Each call overwrites explanation, so the result belongs to the first message only
        // because false ends the reading here.
        return false;
    }
    void error(const std::string&) override {}
    void note(const std::string&) override {}

    bool found = false;
    dbtool::Explanation explanation;

private:
    const std::string& dbPath_;
    const dbtool::ExplainSettings& settings_;
};

// When no message is found the result is a default Explanation, which show treats like any other.
// Errors thrown on the way are not caught here.
dbtool::Explanation explanation_of(const std::string& dbPath, const std::string& message) {
    const dbtool::ExplainSettings settings = dbtool::find_explain_settings(dbPath, dbtool::Options{});
    FirstMessage first(dbPath, settings);
    mail::read_mail(mail::list_mail({message}, mail::ReadOptions{}), first);
    return first.found ? first.explanation : dbtool::Explanation{};
}

// Shows explain's answer (after what was just done, when anything was) and the changes.
void show(HWND dialog, WhyState& state, const std::string& done) {
    dbtool::Options o;
    o.command = "explain";
    o.operands = {state.message};
    const ToolRun r = run_tool([&] { return dbtool::explain(state.dbPath, o); });
    const std::string text = (done.empty() ? "" : done + "\n") + r.text + (r.failed ? r.error + "\n" : "");
    SetDlgItemTextW(dialog, IDC_TEXT, edit_text(text).c_str());
    // The command's text cannot be picked apart into changes, so the explanation is computed a
    // second time as data. After a failed command it is left empty, which clears the list and
    // disables the buttons below.
    const dbtool::Explanation explanation = r.failed ? dbtool::Explanation{} : explanation_of(state.dbPath, state.message);
    state.turns = explanation.turns;
    const HWND list = GetDlgItem(dialog, IDC_TURNS);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // apply uses the selected position as an index into turns, so entries must be added one for
    // each turn and keep this order.
    for (const dbtool::VerdictChange& t : state.turns) {
        const std::string a = dbtool::printable(t.address);
        const std::string line = t.kind == dbtool::VerdictChange::Kind::remove ? "Remove " + a + " from the database"
                                                                                : "Put " + a + " on the ignore list";
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(line).c_str()));
    }
    // Selects the first change so that IDC_APPLY has something to act on whenever it is enabled.
    if (!state.turns.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
    EnableWindow(GetDlgItem(dialog, IDC_APPLY), !state.turns.empty());
    // Unlearning is for a message whose addresses are stored.
    for (int id : {IDC_UNLEARN_SPAM, IDC_UNLEARN_HAM}) EnableWindow(GetDlgItem(dialog, id), !explanation.found.empty());
}

void unlearn(HWND dialog, WhyState& state, LearnedAs learnedAs) {
    const std::string account = run_unlearn_dialog(dialog, state.dbPath, state.message, learnedAs);
    // An empty account means the dialog was closed without an unlearn, so there is nothing to
    // refresh.
    if (account.empty()) return;
    state.changed = true;
    show(dialog, state, account);
}

void apply(HWND dialog, WhyState& state) {
    const LRESULT at = SendDlgItemMessageW(dialog, IDC_TURNS, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives LB_ERR (-1) when nothing is selected; the sign is tested before the cast,
    // which would turn -1 into a huge index.
    if (at < 0 || static_cast<std::size_t>(at) >= state.turns.size()) return;
    const dbtool::VerdictChange turn = state.turns[static_cast<std::size_t>(at)];
    std::string done;
    if (turn.kind == dbtool::VerdictChange::Kind::remove) {
        dbtool::Options o;
        o.command = "remove";
        o.operands = {turn.address};
        const ToolRun r = run_tool([&] { return dbtool::remove_addresses(state.dbPath, o); });
        // Returns before changed is set, and leaves the list as it is so that another change can
        // be tried.
        if (r.failed) return say_error(dialog, r.text + r.error);
        done = r.text;
    } else {
        // add_to_ignore_list reports failure by throwing, unlike run_tool, and an exception must
        // not leave through the window procedure. The path is looked up the same way as in
        // explanation_of, so the edit goes to the list that the explanation was based on.
        try {
            done = add_to_ignore_list(dbtool::find_explain_settings(state.dbPath, dbtool::Options{}).ignorePath,
                                      {turn.address});
        } catch (const std::exception& e) {
            return say_error(dialog, e.what());
        }
    }
    state.changed = true;
    // Applying one change can alter which others still make sense, so the explanation and the list
    // are worked out anew, with the account of this change on top.
    show(dialog, state, done);
}

INT_PTR CALLBACK why_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer, so that case sets state from lParam before
    // using it.
    WhyState* state = reinterpret_cast<WhyState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<WhyState*>(lParam);
            SetWindowTextW(dialog, wide("Why? " + state->message).c_str());
            show(dialog, *state, "");
            SetFocus(GetDlgItem(dialog, IDC_TURNS));  // not the text, which would show all selected
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_APPLY: apply(dialog, *state); return TRUE;
                case IDC_UNLEARN_SPAM: unlearn(dialog, *state, LearnedAs::spam); return TRUE;
                case IDC_UNLEARN_HAM: unlearn(dialog, *state, LearnedAs::ham); return TRUE;
                case IDOK:
                // Both ways of closing end alike: the caller learns the outcome from
                // state.changed, not from the dialog's return value.
                case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

bool run_why_dialog(HWND owner, const std::string& dbPath, const std::string& message) {
    WhyState state{dbPath, message, {}, false};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_WHY), owner, why_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.changed;
}

}  // namespace manager
