/*
 * Drives the manager's window from another process by window messages. start launches the program,
 * polls the top-level windows until one of the right class belongs to that process, and then waits
 * for its work to end; the later calls rely on the handle it leaves in main_. Counts and lengths
 * come back as plain message results, while text and rectangles travel through memory allocated
 * inside the manager. close drops the program and the handle together, so another start begins
 * from nothing.
 */
#include "manager_window.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "manager_ids.h"

namespace test {

// 400 polls with 50 ms between them make the 20 s, not counting the time what itself takes. It is
// called again and again, so it must bear repetition.
bool wait_for(const std::function<bool()>& what) {
    for (int i = 0; i < 400; ++i) {
        if (what()) return true;
        Sleep(50);
    }
    // One more look, for a condition that came true during the last sleep.
    return what();
}

namespace {

struct DialogSearch {
    HWND owner, found;
};

// EnumWindows goes on while its callback returns TRUE, so the first match ends the search. #32770
// is the class Windows gives its dialog boxes; the owner tells this dialog from those of other
// windows.
BOOL CALLBACK find_dialog(HWND w, LPARAM p) {
    DialogSearch& s = *reinterpret_cast<DialogSearch*>(p);
    wchar_t name[16];
    GetClassNameW(w, name, 16);
    if (GetWindow(w, GW_OWNER) == s.owner && IsWindowVisible(w) && lstrcmpW(name, L"#32770") == 0) s.found = w;
    return s.found == nullptr;
}

}  // namespace

HWND dialog_of(HWND owner) {
    DialogSearch search{owner, nullptr};
    EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

struct WindowSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_main_window(HWND w, LPARAM p) {
    WindowSearch& s = *reinterpret_cast<WindowSearch*>(p);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    wchar_t name[32];
    // The class name is compared only when GetClassNameW has filled the buffer.
    if (process == s.process && GetClassNameW(w, name, 32) > 0 && lstrcmpW(name, L"VeltrapManager") == 0) s.found = w;
    return s.found == nullptr;
}

}  // namespace

// folder is joined to the file names as it is, so it must end with a backslash. The program's
// output goes to manager-output.txt there.
bool ManagerWindow::start(const std::string& folder, const std::vector<std::string>& args) {
    program_.reset(new RunningProgram(folder + "veltrap-manager.exe", args, folder, folder + "manager-output.txt"));
    if (!program_->started()) return false;
    return wait_for([&] {
        WindowSearch search{program_->id(), nullptr};  // its own, not another test's
        EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&search));
        main_ = search.found;
        return main_ != nullptr && IsWindowVisible(main_);
    }) && wait_idle();
}

// WM_CLOSE is posted, not sent, so a manager that is busy cannot hold this call up beyond the
// wait. One that outlasts the 20 s is killed when program_ is reset, and the result is false. With
// nothing started there is nothing to close, which counts as success.
bool ManagerWindow::close() {
    if (!program_) return true;
    if (main_ != nullptr) PostMessageW(main_, WM_CLOSE, 0, 0);
    const bool ended = program_->wait(20000);
    program_.reset();
    main_ = nullptr;
    return ended;
}

bool ManagerWindow::idle() const { return !IsWindowVisible(control(IDC_STOP)); }

// SendMessageW returns only when the manager's thread has handled WM_NULL, and so after that
// thread is free to take messages again.
bool ManagerWindow::wait_idle() const {
    // Idle still once the window has taken a message: no work followed the last.
    return wait_for([&] { return idle() && SendMessageW(main_, WM_NULL, 0, 0) == 0 && idle(); });
}

namespace {

// Sends message to a control of the process with an LPARAM pointing to size
// bytes of memory in that process, and gives back what it holds after.
std::string send_with_buffer(unsigned long process, HWND control, UINT message, WPARAM wParam, std::size_t size) {
    // Stays empty when the process cannot be opened or the memory cannot be had, so callers must
    // go by the size they get back.
    std::string bytes;
    const HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (p == nullptr) return bytes;
    // Windows does not carry the buffers of these control messages across processes, so the
    // pointer must be valid in the manager. Fresh pages are zeroed: what the control leaves
    // unwritten reads as 0.
    void* remote = VirtualAllocEx(p, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote != nullptr) {
        SendMessageW(control, message, wParam, reinterpret_cast<LPARAM>(remote));
        bytes.resize(size);
        SIZE_T read = 0;
        if (!ReadProcessMemory(p, remote, &bytes[0], size, &read)) read = 0;
        bytes.resize(read);
        VirtualFreeEx(p, remote, 0, MEM_RELEASE);
    }
    CloseHandle(p);
    return bytes;
}

}  // namespace

std::string ManagerWindow::status_text(int part) const {
    const HWND status = control(IDC_STATUS);
    // The low word is the length in UTF-16 units without the NUL; the high word tells how the part
    // is drawn.
    const std::size_t length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, part, 0));
    const std::string bytes =
        send_with_buffer(program_->id(), status, SB_GETTEXTW, part, (length + 1) * sizeof(wchar_t));
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    // Cuts the NUL off again: "Ready" has length 5, 12 bytes are fetched, they make 6 units, and 5
    // stay.
    text.resize(std::min(text.size(), length));
    // A UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair needs 4 for its two), so this
    // is room enough before the cut to the true length.
    std::string utf8(text.size() * 3, '\0');
    utf8.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                             &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

// All zeros when the rectangle could not be read whole.
RECT ManagerWindow::status_rect(int part) const {
    RECT r = {};
    const std::string bytes = send_with_buffer(program_->id(), control(IDC_STATUS), SB_GETRECT, part, sizeof r);
    if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

int ManagerWindow::rows() const { return static_cast<int>(SendMessageW(control(IDC_LIST), LVM_GETITEMCOUNT, 0, 0)); }

}  // namespace test
