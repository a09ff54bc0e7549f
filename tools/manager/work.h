// Long work off the window's thread: loading the database and veltrap-db's
// operations run one at a time on a thread of their own, while the window
// keeps painting, shows how far the work got and offers to stop it.
#ifndef VELTRAP_MANAGER_WORK_H
#define VELTRAP_MANAGER_WORK_H

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace manager {

// What a window that starts work gets when the work has ended; its handler
// calls finish_work.
constexpr UINT kWorkDone = WM_APP + 10;

// How far work gets: the walks of a database of size bytes, walks of them.
struct WorkSize {
    std::int64_t bytes = 0;
    int walks = 1;
};

// The walks of the file at path (its size now, 0 for none).
WorkSize walks_of(const std::string& path, int walks);

// Starts work on the work thread. The progress bar (when given) follows its
// walks of the database; notify gets kWorkDone once it has ended, and
// finish_work then runs done on the window's thread. False, and nothing
// started, while other work runs.
bool start_work(HWND notify, HWND progressBar, WorkSize size, std::function<void()> work, std::function<void()> done);
// Whether work runs (from its start until finish_work has run its done).
bool working();
// Asks the work to stop: its walks of a database stop at the next few
// thousand records, so that a change is not put in place. A change past its
// last walk is made all the same.
void cancel_work();
// Whether the work that ends now was asked to stop.
bool work_cancelled();
// For kWorkDone: waits for the work thread to end and runs the work's done.
void finish_work();

// Work that a dialog starts: while it runs the dialog's fields are disabled
// and its progress bar (IDC_PROGRESS) and Cancel (IDC_STOP) show; done runs
// once it has ended, the fields enabled again. The dialog's procedure hands
// every message first to dialog_work_takes.
bool start_dialog_work(HWND dialog, std::vector<int> fields, WorkSize size, std::function<void()> work,
                       std::function<void()> done);
// True when the message is for the work: kWorkDone (finish_work), Cancel
// (cancel_work), and while work runs any other command, which is dropped.
bool dialog_work_takes(UINT message, WPARAM wParam);

}  // namespace manager

#endif
