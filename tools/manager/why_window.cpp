/*
 * Explains the verdict on one message and applies, from the same dialog, a change that would turn
 * it. The explanation is worked out off the window's thread into a Shown, which a finishing step
 * puts into the controls and into WhyState. The rows of the list box and state.offered keep the
 * same order, so the selected row's index picks the change to apply. After a change or an unlearn
 * has succeeded, the explanation is worked out again from the files as they then are, with the
 * account of what was done above it.
 */
#include "why_window.h"

#include <memory>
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
#include "user_words.h"
#include "windows_text.h"
#include "work.h"

namespace manager {

namespace {

// A change the list offers: removing addresses from the database, or
// putting them on the ignore list.
struct Offered {
    dbtool::VerdictChange::Kind kind;
    // Kept as stored, not as printable() shows them, because they are passed on as they are to the
    // removal or the ignore list edit.
    std::vector<std::string> addresses;
};

// offered is what the list box shows, row for row. changed is set once any change succeeds and is
// not reset, so a later failure or cancel does not hide it from the caller.
struct WhyState {
    std::string dbPath, message;
    std::vector<Offered> offered;
    bool changed = false;
};

// Works out the explanation of the first message the reader finds.
class FirstMessage : public mail::MailVisitor {
public:
    FirstMessage(const std::string& dbPath, const dbtool::ExplainSettings& settings)
        : dbPath_(dbPath), settings_(settings) {}
    bool message(const mail::MailMessage& message) override {
        const std::vector<mail::HeaderField> fields = mail::parse_header_fields(message.headers);
        const mail::HeaderList list(fields);  // points into fields
        explanation = dbtool::explain_check(dbPath_, settings_.ignorePath, list.get(), settings_.prio);
        // Set only after explain_check has returned: if that throws, found stays false and the
        // explanation stays empty.
        found = true;
        return false;
    }
    // Collected one to a line, and shown only when no message was found.
    void error(const std::string& text) override { errors += text + "\n"; }
    void note(const std::string&) override {}

    bool found = false;
    std::string errors;
    dbtool::Explanation explanation;

private:
    const std::string dbPath_;
    const dbtool::ExplainSettings settings_;
};

// The ignore list path is replaced by the one the plug-in reads, which comes from the same
// ignore_list_place that apply uses for its edit. The explanation therefore goes by the list that
// the edit starts from.
dbtool::ExplainSettings settings_of(const std::string& dbPath) {
    dbtool::ExplainSettings settings = dbtool::find_explain_settings(dbPath, dbtool::Options{});
    settings.ignorePath = plugin_ignore_list(dbPath);
    return settings;
}

// 1 gives "once"; 1200 gives "1,200 times" where the separator is a comma.
std::string times(std::uint32_t n) { return n == 1 ? "once" : grouped(n) + " times"; }

// What the record of a found address says, in a sentence.
std::string sighting(const dbtool::FoundAddress& f) {
    const veltrap::DBRecord& r = f.record;
    std::string in;
    // Three headers join as "A, B and C": nothing goes before the first, " and " before the last,
    // and a comma before those between.
    for (std::size_t i = 0; i < f.headers.size(); ++i) in += (i == 0 ? "" : i + 1 == f.headers.size() ? " and " : ", ") + f.headers[i];
    std::string text = dbtool::printable(dbtool::address_of(r)) + (in.empty() ? "" : " (in " + in + ")") + " was seen ";
    switch (veltrap::classify(r)) {
        case veltrap::RecordClass::good:
            text += "only in mail that is not spam: " + times(r.counterGood) + ", last on " + dbtool::local_time(r.lastGood) + ".";
            break;
        case veltrap::RecordClass::bad:
            text += "only in spam: " + times(r.counterBad) + ", last on " + dbtool::local_time(r.lastBad) + ".";
            break;
        case veltrap::RecordClass::mixed:
            text += "in both: " + times(r.counterGood) + " in mail that is not spam (last on " + dbtool::local_time(r.lastGood) +
                    ") and " + times(r.counterBad) + " in spam (last on " + dbtool::local_time(r.lastBad) + "), so it decides nothing.";
            break;
        case veltrap::RecordClass::unused:
            // Starts the sentence again instead of adding to it, since "was seen" would not fit a
            // record with no count.
            text = dbtool::printable(dbtool::address_of(r)) + (in.empty() ? "" : " (in " + in + ")") +
                   " is stored but counted neither way, so it decides nothing.";
            break;
    }
    // Added whatever the class is, so the sentence on the counts stands beside the reason they are
    // passed over.
    if (f.ignored) text += " The ignore list names it (the line \"" + dbtool::printable(f.ignoreLine) + "\"), so it does not count.";
    return text;
}

// The explanation in sentences.
std::string sentences(const dbtool::Explanation& e) {
    const bool spam = e.result.spam;
    const std::string setting = std::string(kPrioSetting) + (e.prio ? " is on" : " is off");
    std::string text = std::string("The plug-in calls this message ") + (spam ? "spam" : "not spam") + ". " + setting;
    // Says what the other setting would do only when it would give the other verdict.
    if (e.spamWithOtherSetting != spam)
        text += std::string("; with it ") + (e.prio ? "off" : "on") + ", the message would be " +
                (e.spamWithOtherSetting ? "spam" : "not spam");
    text += ".\n\n";
    if (e.found.empty()) {
        text += "None of the addresses the message's headers name is in the database.\n";
    } else {
        for (const dbtool::FoundAddress& f : e.found) text += sighting(f) + "\n";
    }
    // The addresses that speak for spam: seen only in spam and not ignored. The reasons below
    // count and name only these, though the sentences above cover every address found.
    std::vector<std::string> bad;
    for (const dbtool::FoundAddress& f : e.found)
        if (!f.ignored && veltrap::classify(f.record) == veltrap::RecordClass::bad)
            bad.push_back(dbtool::printable(dbtool::address_of(f.record)));
    text += "\n";
    if (spam) {
        text += bad.size() == 1 ? "It is spam because " + bad[0] + " was seen only in spam"
                                : "It is spam because " + grouped(bad.size()) + " of its addresses were seen only in spam";
        // With the setting on, one address seen only in good mail would have outweighed the bad
        // ones, so a spam verdict also means there was none; with it off, the bad ones are reason
        // enough.
        text += e.prio ? ", and no address of the message was seen in mail that is not spam.\n" : ".\n";
        // With two such addresses, for example, taking away either one leaves the other, and the
        // message stays spam.
        if (e.turns.empty())
            text += "No single change turns the verdict: each of these addresses alone would keep the message spam. "
                    "Taking them all away together would, as the list below offers.\n";
    } else if (!bad.empty()) {
        text += "An address seen only in spam is named, but an address seen in mail that is not spam outweighs it, "
                "because " + setting + ".\n";
    } else {
        text += "It is not spam because no address it names was seen only in spam.\n";
    }
    return text;
}

// Serves as the row in the list and, for a removal, as the question in apply. One address is
// named; three read "Remove all 3 of them from the database".
std::string offered_text(const Offered& o) {
    const std::string what = o.addresses.size() == 1 ? dbtool::printable(o.addresses[0])
                                                     : "all " + grouped(o.addresses.size()) + " of them";
    return o.kind == dbtool::VerdictChange::Kind::remove ? "Remove " + what + " from the database"
                                                         : "Put " + what + " on the ignore list";
}

// What the view shows, worked out off the window's thread.
struct Shown {
    std::string text;
    std::vector<Offered> offered;
    bool found = false;  // the message names stored addresses
};

// Fills out with the text and the changes to offer. What throws inside the try becomes part of the
// text; if that happens before a message is explained, the explanation stays empty, so nothing is
// offered and the unlearn buttons end up disabled.
void work_out(const std::string& dbPath, const std::string& message, Shown& out) {
    FirstMessage first(dbPath, settings_of(dbPath));
    try {
        // Loaded here only to judge its condition, as explain_check is given the path. An
        // unreadable database ends the work before the mail is read; one that is damaged but
        // readable gets a warning and is still explained.
        const dbtool::Database db = dbtool::load_database(dbPath);
        if (!db.check.readable()) throw dbtool::ToolError(dbtool::Exit::damaged, dbPath + ": " + dbtool::describe_damage(db).front());
        if (db.check.damaged())
            out.text += "The database " + dbPath + " is damaged (see Tools > Verify); the plug-in judges by the records it reads.\n\n";
        mail::read_mail(mail::list_mail({message}, mail::ReadOptions{}), first);
        if (first.found) out.text += sentences(first.explanation);
        else out.text += "The message could not be read.\n" + first.errors;
    } catch (const std::exception& e) {
        out.text += e.what();
    }
    const dbtool::Explanation& explanation = first.explanation;
    out.found = !explanation.found.empty();
    // Each of these turns the verdict by itself, so each becomes a row with a single address.
    for (const dbtool::VerdictChange& t : explanation.turns) out.offered.push_back({t.kind, {t.address}});
    // A spam verdict that no single change turns, as with two bad addresses, gets two rows: remove
    // both, or put both on the ignore list.
    if (first.found && explanation.result.spam && explanation.turns.empty()) {
        // The change that turns it: every address seen only in spam taken away.
        Offered remove{dbtool::VerdictChange::Kind::remove, {}};
        for (const dbtool::FoundAddress& f : explanation.found)
            if (!f.ignored && veltrap::classify(f.record) == veltrap::RecordClass::bad)
                remove.addresses.push_back(dbtool::address_of(f.record));
        if (!remove.addresses.empty()) {
            out.offered.push_back(remove);
            out.offered.push_back({dbtool::VerdictChange::Kind::ignore, remove.addresses});
        }
    }
}

// The dialog's controls that work disables while it runs.
const std::vector<int> kFields = {IDC_TURNS, IDC_APPLY, IDC_UNLEARN_SPAM, IDC_UNLEARN_HAM, IDOK};

// Shows the explanation (after what was just done, when anything was) and
// the changes, worked out off the window's thread.
void show(HWND dialog, WhyState& state, const std::string& done) {
    auto shown = std::make_shared<Shown>();
    // Copies for the work, which runs off the window's thread; state itself is used only in the
    // finishing step.
    const std::string dbPath = state.dbPath, message = state.message;
    start_dialog_work(dialog, kFields, walks_of(dbPath, 2), [shown, dbPath, message] { work_out(dbPath, message, *shown); },
                      [dialog, shown, done, &state] {
                          // Only the explanation is given up on a cancel: done still goes above
                          // it, because the change it tells of has already been made.
                          const std::string text = work_cancelled() ? "The explanation was cancelled." : shown->text;
                          SetDlgItemTextW(dialog, IDC_TEXT, edit_text((done.empty() ? "" : done + "\n") + text).c_str());
                          // Replaced together with the rows below. If the two got out of step,
                          // apply would carry out another change than the one selected.
                          state.offered = shown->offered;
                          const HWND list = GetDlgItem(dialog, IDC_TURNS);
                          SendMessageW(list, LB_RESETCONTENT, 0, 0);
                          for (const Offered& o : state.offered)
                              SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(offered_text(o)).c_str()));
                          // Selects the first row, so that IDC_APPLY has something to act on as
                          // soon as it is enabled.
                          if (!state.offered.empty()) SendMessageW(list, LB_SETCURSEL, 0, 0);
                          EnableWindow(GetDlgItem(dialog, IDC_APPLY), !state.offered.empty());
                          // Unlearning is for a message whose addresses are stored.
                          for (int id : {IDC_UNLEARN_SPAM, IDC_UNLEARN_HAM}) EnableWindow(GetDlgItem(dialog, id), shown->found);
                          SetFocus(list);  // not the text, which would show all selected
                      });
}

// An empty account means that nothing was unlearned, so the explanation on show still holds and is
// not worked out again.
void unlearn(HWND dialog, WhyState& state, LearnedAs learnedAs) {
    const std::string account = run_unlearn_dialog(dialog, state.dbPath, state.message, learnedAs);
    if (account.empty()) return;
    state.changed = true;
    show(dialog, state, account);
}

void apply(HWND dialog, WhyState& state) {
    const LRESULT at = SendDlgItemMessageW(dialog, IDC_TURNS, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives LB_ERR, which is -1, when no row is selected.
    if (at < 0 || static_cast<std::size_t>(at) >= state.offered.size()) return;
    // A copy, because show() later replaces state.offered.
    const Offered change = state.offered[static_cast<std::size_t>(at)];
    if (change.kind == dbtool::VerdictChange::Kind::remove) {
        const std::string question = offered_text(change) + "?\nThe old database is kept as " +
                                     dbtool::backup_path(state.dbPath) + ".";
        // A removal is asked about first, with No as the default button; putting addresses on the
        // ignore list goes ahead without a question.
        if (MessageBoxW(dialog, wide(question).c_str(), L"Remove", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
        dbtool::Options o;
        o.command = "remove";
        o.operands = change.addresses;
        auto r = std::make_shared<ToolRun>();
        const std::string path = state.dbPath;
        start_dialog_work(dialog, kFields, walks_of(path, 3), [r, path, o] { *r = run_tool([&] { return dbtool::remove_addresses(path, o); }); },
                          [dialog, r, &state] {
                              // A cancelled removal is reported above a fresh explanation. Any
                              // other failure goes to a message box and leaves the text and the
                              // list as they are, so the same change can be tried again.
                              if (r->failed && work_cancelled()) return show(dialog, state, "The removal was cancelled; the database is unchanged.");
                              if (r->failed) return say_error(dialog, r->text + r->error);
                              state.changed = true;
                              show(dialog, state, r->text);
                          });
        return;
    }
    std::string done;
    try {
        // Unlike the removal, this edit runs directly on the window's thread. Where the list is
        // gets worked out anew for each edit, and a failure leaves changed as it was.
        done = add_to_ignore_list(ignore_list_place(state.dbPath), change.addresses);
    } catch (const std::exception& e) {
        return say_error(dialog, e.what());
    }
    state.changed = true;
    show(dialog, state, done);
}

INT_PTR CALLBACK why_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    WhyState* state = reinterpret_cast<WhyState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (dialog_work_takes(message, wParam)) return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<WhyState*>(lParam);
            SetWindowTextW(dialog, wide("Why? " + state->message).c_str());
            show(dialog, *state, "");
            // show() puts the focus on the list when its work ends, so Windows is told not to set
            // its own.
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_APPLY: apply(dialog, *state); return TRUE;
                case IDC_UNLEARN_SPAM: unlearn(dialog, *state, LearnedAs::spam); return TRUE;
                case IDC_UNLEARN_HAM: unlearn(dialog, *state, LearnedAs::ham); return TRUE;
                case IDOK:
                // Both commands close the dialog alike, and the result is not looked at: what the
                // caller learns is state.changed.
                case IDCANCEL: EndDialog(dialog, IDOK); return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

}  // namespace

// Returns whether the database or the ignore list was changed from the dialog, so the caller can
// tell when what it shows may be out of date. The state is a local, which is enough because
// DialogBoxParamW does not return before the dialog has closed.
bool run_why_dialog(HWND owner, const std::string& dbPath, const std::string& message) {
    WhyState state{dbPath, message, {}, false};
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_WHY), owner, why_proc,
                    reinterpret_cast<LPARAM>(&state));
    return state.changed;
}

}  // namespace manager
