#include "work.h"

#include <commctrl.h>

#include <atomic>
#include <thread>

#include "database_file.h"
#include "manager_ids.h"
#include "windows_text.h"

namespace manager {

namespace {

struct Work {
    std::thread thread;
    std::function<void()> done;
    HWND progressBar = nullptr;
    WorkSize size;
    std::atomic<bool> running{false}, cancelled{false};
    // The bytes of earlier walks, and where the walk now under way is.
    std::atomic<std::int64_t> earlier{0}, last{0};
    int shown = -1;  // the bar's position, per mille
};

Work g;

constexpr int kBarRange = 1000;

// Moves the bar on as the work's walks go; stops them once cancelled.
bool watch(std::int64_t walked) {
    if (walked < g.last) g.earlier += g.last;  // a new walk began
    g.last = walked;
    const std::int64_t total = g.size.bytes * (g.size.walks > 0 ? g.size.walks : 1);
    if (g.progressBar != nullptr && total > 0) {
        const std::int64_t done = g.earlier + walked;
        const int position = static_cast<int>(done >= total ? kBarRange : done * kBarRange / total);
        if (position != g.shown) {
            g.shown = position;
            PostMessageW(g.progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        }
    }
    return !g.cancelled;
}

}  // namespace

WorkSize walks_of(const std::string& path, int walks) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return WorkSize{0, walks};
    return WorkSize{static_cast<std::int64_t>((ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow), walks};
}

bool start_work(HWND notify, HWND progressBar, WorkSize size, std::function<void()> work, std::function<void()> done) {
    if (g.running) return false;
    if (g.thread.joinable()) g.thread.join();
    g.running = true;
    g.cancelled = false;
    g.earlier = 0;
    g.last = 0;
    g.shown = 0;
    g.size = size;
    g.progressBar = progressBar;
    g.done = std::move(done);
    if (progressBar != nullptr) {
        SendMessageW(progressBar, PBM_SETRANGE32, 0, kBarRange);
        SendMessageW(progressBar, PBM_SETPOS, 0, 0);
    }
    dbtool::watch_walks(watch);
    g.thread = std::thread([notify, work = std::move(work)] {
        try {
            work();
        } catch (...) {  // each work keeps its own failures; none may end the program
        }
        PostMessageW(notify, kWorkDone, 0, 0);
    });
    return true;
}

bool working() { return g.running; }

void cancel_work() {
    if (g.running) g.cancelled = true;
}

bool work_cancelled() { return g.cancelled; }

void finish_work() {
    if (!g.running) return;
    if (g.thread.joinable()) g.thread.join();
    const std::function<void()> done = std::move(g.done);
    g.done = nullptr;
    g.running = false;
    if (done) done();
    g.cancelled = false;
}

namespace {

void show_dialog_working(HWND dialog, const std::vector<int>& fields, bool on) {
    for (int id : fields) EnableWindow(GetDlgItem(dialog, id), !on);
    ShowWindow(GetDlgItem(dialog, IDC_PROGRESS), on ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_STOP), on ? SW_SHOW : SW_HIDE);
    if (on) SetFocus(GetDlgItem(dialog, IDC_STOP));
}

}  // namespace

bool start_dialog_work(HWND dialog, std::vector<int> fields, WorkSize size, std::function<void()> work,
                       std::function<void()> done) {
    if (!start_work(dialog, GetDlgItem(dialog, IDC_PROGRESS), size, std::move(work),
                    [dialog, fields, done = std::move(done)] {
                        show_dialog_working(dialog, fields, false);
                        done();
                    }))
        return false;
    show_dialog_working(dialog, fields, true);
    return true;
}

bool dialog_work_takes(UINT message, WPARAM wParam) {
    if (message == kWorkDone) {
        finish_work();
        return true;
    }
    if (message != WM_COMMAND) return false;
    if (LOWORD(wParam) == IDC_STOP) cancel_work();
    return LOWORD(wParam) == IDC_STOP || working();
}

}  // namespace manager
