// The Unlearn dialog: takes back a learn made with the wrong verdict
// (veltrap-db unlearn). It asks whether the message was learned as spam or
// as not spam, shows what unlearning would count down and remove (the dry
// run), and unlearns on Unlearn.
#ifndef VELTRAP_MANAGER_UNLEARN_WINDOW_H
#define VELTRAP_MANAGER_UNLEARN_WINDOW_H

#include <windows.h>

#include <string>

namespace manager {

// How the message was learned, as far as the user has said.
enum class LearnedAs { unknown, spam, ham };

// Runs the dialog for the message file at message, with the verdict chosen
// already unless learnedAs is unknown. Returns the account of the unlearn
// carried out, or an empty string when nothing was unlearned.
std::string run_unlearn_dialog(HWND owner, const std::string& dbPath, const std::string& message, LearnedAs learnedAs);

}  // namespace manager

#endif
