/*
 * Builds the manager's main window: a filterable, sortable list of the database's records, with
 * menu commands that run veltrap-db's operations on it. The window's state sits in one global that
 * the window's thread uses; longer work gets copies of what it needs and hands its result back
 * through a shared object to a callback on that thread. One piece of work runs at a time, started
 * by run_work, and commands that come meanwhile are dropped apart from Cancel, Exit and the help.
 * Changes end in load, which reads the file again, so the list follows the file. A timer does the
 * same when the file changes from outside.
 */
#include "main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "clean_window.h"
#include "commands.h"
#include "database_file.h"
#include "explain_settings.h"
#include "header_check/ignore_list.h"
#include "ignore_window.h"
#include "manager_ids.h"
#include "platform/file_handle.h"
#include "platform/platform.h"
#include "platform/tool_platform.h"
#include "record_table.h"
#include "settings.h"
#include "text_window.h"
#include "tool_actions.h"
#include "user_words.h"
#include "veltrap_version.h"
#include "why_window.h"
#include "windows_text.h"
#include "work.h"

namespace manager {

namespace {

// The timer ticks every two seconds; on_timer decides at each tick whether a read is due.
constexpr UINT_PTR kLiveTimer = 1;
constexpr UINT kLiveIntervalMs = 2000;
// Posted by load when the first list is up, and handled once in window_proc.
constexpr UINT kViewAtStart = WM_APP + 1;  // the view of the message named on the command line

// The file as it was when loaded: a live reload happens only when it differs.
struct FileStamp {
    // The defaults describe a file that is not there, so two looks at a missing file compare equal
    // and the live timer does not keep reloading it.
    bool present = false;
    ULONGLONG size = 0;
    FILETIME written = {};
    bool operator==(const FileStamp& o) const {
        return present == o.present && size == o.size && CompareFileTime(&written, &o.written) == 0;
    }
};

// An empty path or a failed lookup gives the stamp of a missing file. Only attributes are read, so
// this is cheap enough for each timer tick and each opening of a menu.
FileStamp stamp_of(const std::string& path) {
    FileStamp s;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return s;
    s.present = true;
    // Widened to 64 bits before the shift, because shifting a 32-bit value by 32 is undefined. A
    // high part of 1 and a low part of 0 give 4294967296 bytes.
    s.size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    s.written = data.ftLastWriteTime;
    return s;
}

// Whether another program has the file open without sharing it (a backup
// program, an editor): it cannot be read until that program lets it go.
bool held_by_another(const std::string& path) {
    // Sharing everything means that this probe fails with a sharing error only through what the
    // other program allows, and it does not itself lock others out while it is open.
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    // Other errors, such as a missing file, give false: waiting for another program to let go
    // would not help there.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// What a load found, made on the work thread.
struct Loaded {
    // Taken before the file is read, so a change made during the read leaves the file differing
    // from this stamp and the next timer tick reads it again.
    FileStamp stamp;
    RecordTable table;
    // sound implies readable: load_file sets it only for a readable database without damage.
    bool readable = false, sound = false;
    bool notADatabase = false;  // no record found behind a header not the plug-in's
    bool tryAgain = false;  // held or being written: read again shortly
    std::int64_t fileSize = -1;  // -1: not read
    std::string problem;  // for the status bar
};

// Reads the database at path into out's table.
dbtool::Database read_records(const std::string& path, Loaded& out) {
    // The records are collected during the walk and handed to the table in one go after it.
    dbtool::RecordList records;
    bool allHeld = true;
    // The list holds the records the walk keeps, while memory lasts.
    dbtool::Database db = dbtool::load_database(path, [&](const dbtool::DBRecord& r) {
        // Once memory has run out the walk still goes on to its end, because db.check needs all of
        // the file even when no record can be shown.
        if (!allHeld) return;
        try {
            records.push_back(r);
        } catch (const std::bad_alloc&) {
            allHeld = false;
            // Gives the memory back at once, so that the rest of the walk has some to work with.
            records = dbtool::RecordList();
        }
    });
    try {
        // Thrown on purpose, so that a list that did not fit and a table that cannot be built from
        // it end in the same handler: an empty table and a message for the status bar.
        if (!allHeld) throw std::bad_alloc();
        out.table.assign(records);
    } catch (const std::bad_alloc&) {
        records = dbtool::RecordList();
        out.table.assign(records);
        out.problem = "not enough memory to show the " + std::to_string(db.check.records) + " records of " + path;
    }
    return db;
}

// The pieces of the ignore list at path as the plug-in reads them.
std::vector<std::string> ignore_lines(const std::string& path) {
    // Text mode is part of the rule: on Windows a read in text mode ends at a Ctrl-Z. A list that
    // cannot be opened gives no lines, so nothing is marked as ignored.
    std::vector<std::string> lines;
    veltrap::File list(path.c_str(), "rt");
    char line[veltrap::kIgnoreLineSize];
    std::size_t length = 0;
    while (list && veltrap::read_ignore_line(list.get(), line, length)) lines.emplace_back(line, length);
    return lines;
}

// Reads the database at path, on the work thread. A file that another
// program holds, or that a writer is changing (a learn in progress leaves a
// record cut short at the end until it is done), is not reported as it
// looks then: out says to read it again shortly. Damage is reported only
// as a read under the writer lock finds it.
void load_file(const std::string& path, Loaded& out) {
    out.stamp = stamp_of(path);
    if (path.empty()) {
        out.problem = "no database was found; File > Open takes one";
        return;
    }
    const auto held = [&] {
        out.tryAgain = true;
        out.problem = "held by another program, trying again";
    };
    // Tested only for a file that is there; a missing one goes on to load_database and is reported
    // from there.
    if (out.stamp.present && held_by_another(path)) return held();
    try {
        dbtool::Database db = read_records(path, out);
        // A first read that finds damage may just have met a writer halfway, so it is checked a
        // second time under the writer lock. A cancelled read skips this, as its findings are
        // thrown away.
        if (db.check.damaged() && !work_cancelled()) {
            const veltrap::WriterLock lock(path.c_str());
            // The lock file could be opened but the lock is taken, so somebody is writing now.
            // When the lock file cannot be opened at all, the findings of the first read stand.
            if (!lock.held() && lock.lock_file_opened()) {
                out.tryAgain = true;
                out.problem = "being written by another program, reading again shortly";
                return;
            }
            if (lock.held()) {
                // The second read replaces the table and the findings of the first, so a message
                // left by the first must go as well.
                out.problem.clear();
                db = read_records(path, out);
            }
        }
        // Done after the last read, because read_records gives the table a new set of rows.
        out.table.mark_ignored(ignore_lines(ignore_list_place(path).reads));
        out.readable = db.check.readable();
        out.sound = out.readable && !db.check.damaged();
        out.notADatabase = dbtool::not_a_database(db);
        out.fileSize = db.check.fileSize;
        // Tested before the header, so that a file of another kind is called that instead of
        // damaged. Otherwise the first line of the damage is enough here; Tools > Verify shows all
        // of it.
        if (out.notADatabase) out.problem = path + " is " + dbtool::kNotADatabase + "; File > Open takes another file";
        else if (!out.readable) out.problem = path + ": " + dbtool::describe_damage(db).front();
    } catch (const std::exception& e) {
        // Another program may have taken the file between the first probe and the read, so an
        // error is checked against that before it is reported.
        if (out.stamp.present && held_by_another(path)) return held();
        out.problem = std::string(e.what()) + "; File > Open takes another database";
    }
}

// Belongs to the window's thread. The work started in this file captures copies of the path and
// the options and does not read g, so no lock guards it.
struct State {
    HWND window = nullptr, list = nullptr, filter = nullptr, label = nullptr, status = nullptr;
    HWND progress = nullptr, stop = nullptr;  // shown while work runs
    HACCEL keys = nullptr;
    HFONT font = nullptr;
    UINT dpi = 96;  // the window's dots per inch
    std::string dbPath;
    RecordTable table;
    // The stamp of the last read that was not cancelled; on_timer compares the file with it.
    FileStamp loaded;
    bool sound = true, readable = false;
    bool tryAgain = false;  // the last load could not read the file as it is: the timer reads it again
    bool listed = false;    // the list holds what a read of the file found (else it counts nothing)
    bool closing = false;   // closed while work ran: the window goes once it has stopped
    Settings settings;
    std::wstring cellText;  // the text last handed to the list view
    StartView start;
};

State g;

// A function of user32 that older Windows lack; null there.
template <typename Fn>
Fn user32_function(const char* name) {
    // Looked up at run time because a direct import of a function that Windows lacks would keep
    // the program from starting. user32.dll is already loaded by then, so GetModuleHandleW is
    // enough. Callers keep the result in a static and look it up once.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The dots per inch of the monitor the window is on (Windows 10 1607 and
// later), else the system's; the system's for no window.
UINT dpi_of(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto forWindow = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
    if (window != nullptr && forWindow != nullptr) {
        const UINT dpi = forWindow(window);
        if (dpi != 0) return dpi;
    }
    // Reached for no window, on older Windows and when the call gives 0. If the screen cannot be
    // asked either, 96 stands in, the DPI at which scaled changes nothing.
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Turns a size meant for 96 DPI into one for the window's: at 144 DPI, 4 becomes 6 and 22 becomes
// 33. It reads g.dpi, so that must be set before a layout is made.
int scaled(int pixels) { return MulDiv(pixels, static_cast<int>(g.dpi), 96); }

// The system's message font at dpi: as the system gives it for that DPI
// (Windows 10 1607 and later), else scaled from the system's own DPI.
HFONT message_font(UINT dpi) {
    using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi = user32_function<ForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    // The fallback asks for the metrics at the system's DPI and scales the height itself: -12 from
    // a system at 96 DPI becomes -18 for a window at 144. The sign is kept, as it tells the font
    // mapper to match the character height.
    if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        metrics.lfMessageFont.lfHeight =
            MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(dpi_of(nullptr)));
    }
    // The caller owns the font; use_font deletes it when the next one takes its place.
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The controls do not own the font they are given, so each gets the new one before the old one is
// deleted. All five must exist by the time this is called.
void use_font(HFONT font) {
    for (HWND child : {g.label, g.filter, g.list, g.status, g.stop})
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (g.font != nullptr) DeleteObject(g.font);
    g.font = font;
}

// In the order of Column, since loop counters are cast to Column and used to index these arrays as
// well.
const wchar_t* kColumnNames[kColumns] = {L"Address", L"Class", L"Good", L"Bad", L"Last good", L"Last bad"};
// Widths at 96 DPI; create_children scales them when the settings hold no width.
const int kColumnWidths[kColumns] = {260, 60, 60, 60, 130, 130};

constexpr int kStatusParts = 4;  // the counts, the size, the state, the last message
// Kept beside the control because a change to one part moves the edges of the others, and
// fit_status sets all of them again.
std::wstring gStatusText[kStatusParts];

// Gives each part of the status bar the width of its text, the last one
// the rest; a text cut short all the same shows whole in its tooltip.
void fit_status() {
    int edges[kStatusParts];
    const HDC dc = GetDC(g.status);
    // Measured in the font the bar draws with, or the edges would not fit the text. The old font
    // is selected back before the DC is released.
    const HGDIOBJ was = SelectObject(dc, g.font != nullptr ? g.font : GetStockObject(DEFAULT_GUI_FONT));
    int right = 0;
    for (int i = 0; i < kStatusParts - 1; ++i) {
        SIZE size = {};
        const std::wstring& text = gStatusText[i];
        if (!text.empty()) GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        // SB_SETPARTS wants right edges, not widths, so they add up. With texts 200, 0 and 50
        // pixels wide at 96 DPI, the edges are 216, 216 and 282: an empty part takes no room.
        right += text.empty() ? 0 : size.cx + scaled(16);  // the part's borders and its text's margins
        edges[i] = right;
    }
    SelectObject(dc, was);
    ReleaseDC(g.status, dc);
    // An edge of -1 stretches the last part to the end of the bar.
    edges[kStatusParts - 1] = -1;
    SendMessageW(g.status, SB_SETPARTS, kStatusParts, reinterpret_cast<LPARAM>(edges));
    for (int i = 0; i < kStatusParts; ++i) {
        SendMessageW(g.status, SB_SETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(gStatusText[i].c_str()));
        SendMessageW(g.status, SB_SETTIPTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(gStatusText[i].c_str()));
    }
}

void set_status(int part, const std::string& text) {
    gStatusText[part] = wide(text);
    fit_status();
}

// The status bar has one line, so just the last line of a longer account is shown: "a\nb\n" gives
// "b". Line ends at the back are dropped first, or the last line would be empty.
void say(const std::string& text) {
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    const std::size_t last = line.rfind('\n');
    set_status(3, for_the_user(last == std::string::npos ? line : line.substr(last + 1)));
}

void show_counts() {
    using dbtool::RecordClass;
    // Until a file has been read the table says nothing about it, so the part stays empty instead
    // of claiming 0 records.
    if (!g.listed) return set_status(0, "");
    std::string text = grouped(g.table.size()) + " records: " + grouped(g.table.count(RecordClass::good)) + " good, " +
                       grouped(g.table.count(RecordClass::bad)) + " bad, " + grouped(g.table.count(RecordClass::mixed)) +
                       " mixed, " + grouped(g.table.count(RecordClass::unused)) + " unused";
    // The class counts are those of the whole table; a filter only adds how many rows it lets
    // through, as in "12 shown of 340 records: ...".
    if (g.table.view().size() != g.table.size()) text = grouped(g.table.view().size()) + " shown of " + text;
    set_status(0, text);
}

// The list view stores no rows: it is told their number and asks for each text through
// LVN_GETDISPINFOW. This must therefore follow each change of the view by a load, a sort or a
// filter.
void refresh_list() {
    ListView_SetItemCountEx(g.list, static_cast<int>(g.table.view().size()), LVSICF_NOSCROLL);
    // Another sort or filter can leave the number of rows the same while their contents differ, so
    // all that is visible is drawn again.
    InvalidateRect(g.list, nullptr, FALSE);
    show_counts();
}

void show_sort_mark() {
    const HWND header = ListView_GetHeader(g.list);
    for (int i = 0; i < kColumns; ++i) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, i, &item);
        // Both arrows are taken off each column and one is put on the sorted one; the other format
        // bits, such as the alignment, are read and written back as they were.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == static_cast<int>(g.table.sort_column())) item.fmt |= g.table.ascending() ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(header, i, &item);
    }
}

void lay_out();

// Shows that work runs (what it does, its progress bar and Cancel), or that it has ended.
void show_working(const std::string& what) {
    const bool on = !what.empty();
    ShowWindow(g.progress, on ? SW_SHOW : SW_HIDE);
    ShowWindow(g.stop, on ? SW_SHOW : SW_HIDE);
    if (on) set_status(3, what);
    // lay_out makes room beside the filter according to whether Cancel is visible, so it must come
    // after the two ShowWindow calls.
    lay_out();
    // When no window of this thread has the focus once the work has ended, the list takes it, so
    // that the keyboard works on.
    if (!on && GetFocus() == nullptr) SetFocus(g.list);
}

// Runs work off the window's thread, as show_working shows; done runs on
// the window's thread once it has ended. False while other work runs.
bool run_work(const std::string& what, WorkSize size, std::function<void()> work, std::function<void()> done) {
    // The working display is taken down before done runs, because done may start the next piece of
    // work, which puts it up again. If the window is to close, that new work is cancelled and its
    // own end comes back here; with nothing left running the window is destroyed.
    if (!start_work(g.window, g.progress, size, std::move(work), [done = std::move(done)] {
            show_working("");
            done();
            if (g.closing && working()) cancel_work();
            else if (g.closing) DestroyWindow(g.window);
        }))
        return false;
    // Reached only when the work was accepted. A refused call changes nothing on the screen, and
    // its done is not run.
    show_working(what);
    return true;
}

// Reads the database again, off the window's thread; the filter and the
// sort stay. then is said once the list shows what was read.
void load(const std::string& then = "") {
    SetWindowTextW(g.window, wide((g.dbPath.empty() ? std::string("(no database)") : g.dbPath) + " - veltrap-manager").c_str());
    auto loaded = std::make_shared<Loaded>();
    // The new table gets the sort order before the work starts, so the rows come back in the order
    // the user had chosen.
    loaded->table.sort(g.table.sort_column(), g.table.ascending());
    const std::string path = g.dbPath;
    run_work("reading the database...", walks_of(g.dbPath, 1), [loaded, path] { load_file(path, *loaded); },
             [loaded, then] {
                 // A cancelled read leaves the table, the stamp and the flags untouched, but the
                 // account of the change before it is still said.
                 if (work_cancelled()) return say(then.empty() ? "reading was cancelled; the list is as it was" : then);
                 g.loaded = loaded->stamp;
                 // The stamp and this flag are taken over even from a read that did not succeed:
                 // the timer then tries again, while the list goes on showing the last good read.
                 g.tryAgain = loaded->tryAgain;
                 if (!loaded->tryAgain) {
                     g.listed = loaded->fileSize >= 0;
                     g.readable = loaded->readable;
                     g.sound = loaded->sound;
                     // The filter is read now and not when the load began, since the user can type
                     // in it while the work runs.
                     loaded->table.set_filter(window_text(g.filter));
                     g.table = std::move(loaded->table);
                     set_status(1, loaded->fileSize >= 0 ? grouped(static_cast<unsigned long long>(loaded->fileSize)) + " bytes" : "");
                     set_status(2, loaded->fileSize < 0    ? ""
                                   : loaded->notADatabase ? dbtool::kNotADatabase
                                   : g.sound              ? "sound"
                                                          : "damaged: see Tools > Verify");
                 }
                 // The account of a change goes before a problem of the read, as there is one line
                 // for both.
                 say(!then.empty() ? then : loaded->problem);
                 refresh_list();
                 // The view named on the command line opens over the first list.
                 if (g.start.kind != StartView::Kind::none) PostMessageW(g.window, kViewAtStart, 0, 0);
             });
}

// The stored addresses of the selected rows, in the list's order.
std::vector<std::string> selected_addresses() {
    // A selected row is a position in the view, and the view holds row numbers of the table: with
    // a view of {7, 2}, selecting the second line gives table row 2. The stored form is returned,
    // not the displayed one, because the commands look records up by it.
    std::vector<std::string> out;
    for (int i = ListView_GetNextItem(g.list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(g.list, i, LVNI_SELECTED))
        if (static_cast<std::size_t>(i) < g.table.view().size())
            out.push_back(g.table.stored_address(g.table.row(g.table.view()[static_cast<std::size_t>(i)])));
    return out;
}

// The No button is the default, so pressing Enter without reading changes nothing.
bool confirm(const std::string& question, const wchar_t* caption) {
    return MessageBoxW(g.window, wide(question).c_str(), caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Clears the read-only mark of the database on its open file, not through
// its name; false when it cannot.
bool make_writable(const std::string& path) {
    // Asks for access to the attributes only, which a read-only file still grants where opening it
    // for writing would be refused. With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself and
    // not the file it points to.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO info = {};
    bool made = GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info) != 0;
    if (made) {
        info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // Zero attributes mean "leave them as they are" to SetFileInformationByHandle. A file
        // whose only attribute was read-only (1) would come to 0 and stay read-only, so
        // FILE_ATTRIBUTE_NORMAL is written instead.
        if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        made = SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
    }
    CloseHandle(file);
    return made;
}

// Whether the database may be changed: a read-only one is offered to be made writable.
bool writable_or_made_so() {
    // Runs on the window's thread before work is started, because it may have to ask. False means
    // that the user said no or that the mark could not be cleared, and the caller then stops.
    if (!dbtool::is_read_only(g.dbPath)) return true;
    if (!confirm("The database " + g.dbPath + " is read-only, so it cannot be changed.\nMake it writable and go on?",
                 L"Read-only database"))
        return false;
    if (make_writable(g.dbPath)) return true;
    say_error(g.window, "The database " + g.dbPath + " could not be made writable (" + dbtool::system_error_text() +
                            "). Nothing was changed.");
    return false;
}

// Tells how one of veltrap-db's changes went: an error in a box, the
// account in the status bar (or in a text window when showAll); the list
// follows the file.
void report_change(const ToolRun& r, const std::string& caption, bool showAll) {
    // Stays empty after an error or a text window, so that load shows what the read itself found.
    std::string account;
    if (r.failed) {
        // A cancelled command also counts as failed. It is told in the status bar, since a box
        // would report an error the user asked for.
        if (work_cancelled()) account = caption + " was cancelled; the database is unchanged";
        else say_error(g.window, (r.text.empty() ? "" : r.text + "\n") + r.error);
    } else if (showAll) {
        show_text(g.window, caption, r.text);
    } else {
        account = r.text;
    }
    // Runs after failures too, so that the list shows the file as it is now, whatever the command
    // did.
    load(account);
}

// Runs one of veltrap-db's changes off the window's thread and tells how it went.
void change(std::function<dbtool::Exit()> command, const std::string& doing, const std::string& caption, bool showAll) {
    if (!writable_or_made_so()) return;
    // Shared by the work, which fills it, and the callback, which reads it; both outlive this
    // call.
    auto r = std::make_shared<ToolRun>();
    run_work(doing, walks_of(g.dbPath, 3), [r, command = std::move(command)] { *r = run_tool(command); },
             [r, caption, showAll] { report_change(*r, caption, showAll); });
}

void remove_selected() {
    // The stored addresses become the operands of the same remove command the tool offers.
    std::vector<std::string> addresses = selected_addresses();
    if (addresses.empty()) return say("Select the records to remove first.");
    const std::string what = addresses.size() == 1 ? dbtool::printable(addresses[0]) : std::to_string(addresses.size()) + " records";
    if (!confirm("Remove " + what + " from the database?\nThe old database is kept as " + dbtool::backup_path(g.dbPath) + ".",
                 L"Remove"))
        return;
    dbtool::Options o;
    o.command = "remove";
    // Moved only after the question was built from them, since the list is empty afterwards.
    o.operands = std::move(addresses);
    const std::string path = g.dbPath;
    change([path, o] { return dbtool::remove_addresses(path, o); }, "removing...", "Remove", false);
}

void edit_ignore_list(bool add) {
    const std::vector<std::string> addresses = selected_addresses();
    if (addresses.empty()) return say("Select the records first.");
    try {
        // Both functions take the same arguments, so the choice is made between the functions. The
        // edit itself runs on the window's thread; the reload after it is what marks the rows
        // anew, as load_file reads the ignore list each time.
        load((add ? add_to_ignore_list : take_off_ignore_list)(ignore_list_place(g.dbPath), addresses));
    } catch (const std::exception& e) {
        say_error(g.window, e.what());
    }
}

void copy_selected() {
    std::wstring text;
    for (int i = ListView_GetNextItem(g.list, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(g.list, i, LVNI_SELECTED)) {
        const Row& r = g.table.row(g.table.view()[static_cast<std::size_t>(i)]);
        std::string line;
        // Cells are parted by tabs and rows end in CR LF, the form that spreadsheets paste into
        // cells. The columns come in Column's order, also when the user has dragged the headers
        // about.
        for (int c = 0; c < kColumns; ++c) line += (c ? "\t" : "") + g.table.cell(r, static_cast<Column>(c));
        text += wide(line) + L"\r\n";
    }
    // Checked before EmptyClipboard, so copying nothing leaves the clipboard's contents alone.
    if (text.empty() || !OpenClipboard(g.window)) return;
    EmptyClipboard();
    // The clipboard takes movable global memory; the extra character is the closing null, which
    // CF_UNICODETEXT requires.
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        GlobalUnlock(memory);
        // Once SetClipboardData succeeds the system owns the memory and it must not be freed; only
        // after a failure is it still ours.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

// A file name from the Open or Save dialog, which starts at initial (when
// given); empty when cancelled. A Save dialog asks before a file that is
// there is replaced, unless the caller never replaces one.
std::string ask_file(bool save, const wchar_t* title, const wchar_t* filter, const wchar_t* extension,
                     const std::string& initial = "", bool replaces = true) {
    wchar_t name[MAX_PATH * 4] = L"";
    const std::wstring start = wide(initial);
    // Copied only when shorter than the buffer of 1040 characters, so that its closing null
    // remains; a longer suggestion is left out and the dialog starts empty.
    if (start.size() < sizeof name / sizeof name[0]) std::copy(start.begin(), start.end(), name);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = g.window;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name / sizeof name[0];
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = extension;
    // OFN_NOCHANGEDIR keeps the current directory where it is, since the dialog could otherwise
    // move it and relative paths would mean other files.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                (save ? (replaces ? OFN_OVERWRITEPROMPT : 0) | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST);
    const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    return ok ? utf8(name) : std::string();
}

void explain_file(const std::string& message) {
    if (working()) return;
    // The dialog says whether it changed something that the list shows; only then is the file read
    // again.
    if (run_why_dialog(g.window, g.dbPath, message)) load();
}

void unlearn_file(const std::string& message, LearnedAs learnedAs) {
    if (working()) return;
    const std::string account = run_unlearn_dialog(g.window, g.dbPath, message, learnedAs);
    // Reloads whatever the dialog did, with its account as the text for the status bar.
    load(account);
}

std::string ask_message(const wchar_t* title) {
    // The filter is pairs of name and pattern, each closed by a null, and ends at an empty string;
    // the literal's own null supplies that last one.
    return ask_file(false, title, L"Messages (*.eml;*.txt;*.mbox)\0*.eml;*.txt;*.mbox\0All files\0*.*\0", nullptr);
}

void export_csv() {
    const std::string to = ask_file(true, L"Export CSV", L"CSV files (*.csv)\0*.csv\0All files\0*.*\0", L"csv");
    if (to.empty()) return;
    dbtool::Options o;
    o.command = "list";
    o.csv = true;
    // With a file as its operand, the list command writes the CSV there and not to its output, so
    // r->text holds only what it has to say.
    o.operands = {to};
    auto r = std::make_shared<ToolRun>();
    const std::string path = g.dbPath;
    run_work("exporting...", walks_of(g.dbPath, 1), [r, path, o] { *r = run_tool([&] { return dbtool::list_records(path, o); }); },
             [r, to] {
                 if (r->failed && work_cancelled()) say("the export was cancelled");
                 else if (r->failed) say_error(g.window, r->text + r->error);
                 else say(r->text.empty() ? "exported " + grouped(g.table.size()) + " records to " + to : r->text);
             });
}

// An import of a file that holds the database's own counters (its export)
// asks before it doubles them.
void import_csv() {
    const std::string from = ask_file(false, L"Import CSV", L"CSV files (*.csv)\0*.csv\0All files\0*.*\0", L"csv");
    if (from.empty()) return;
    dbtool::Options o;
    o.command = "import";
    o.operands = {from};
    const std::string path = g.dbPath;
    // Asked before the first attempt, which already writes when the file raises no doubt.
    if (!writable_or_made_so()) return;
    auto first = std::make_shared<ToolRun>();
    // Does not go through change, because the status has to be looked at before the outcome is
    // reported.
    run_work("importing...", walks_of(path, 3), [first, path, o] { *first = run_tool([&] { return dbtool::import_csv(path, o); }); },
             [first, from, path, o]() mutable {
                 // Success and other failures are reported as usual. Only would_double leads to
                 // the question, and by then the first attempt has been refused.
                 if (!first->failed || first->status != dbtool::Exit::would_double) return report_change(*first, "Import", true);
                 if (!confirm(from + " holds the very counters and times the database holds: it looks like an export of "
                                     "this database. Importing it adds them once more, which doubles them.\n\nTo go back "
                                     "to what the file holds, use File > Restore... instead.\n\nImport it all the same?",
                              L"Import CSV"))
                     return;
                 // The second run is the same command with force set, which is why the lambda is
                 // mutable: it alters its own copy of the options.
                 o.force = true;
                 change([path, o] { return dbtool::import_csv(path, o); }, "importing...", "Import", true);
             });
}

// What a check of the database found, in words.
struct Checked {
    // read is false when the file could not be read at all, and text is then the error's message;
    // otherwise text has one line for each kind of damage found.
    bool read = false, sound = false, readable = false;
    std::uint32_t records = 0;
    std::string text;
};

void repair(bool anyway) {
    dbtool::Options o;
    o.command = "repair";
    // Set for a database whose header is not the plug-in's, and only after check_database has
    // shown the user that and had it confirmed.
    o.force = anyway;
    const std::string path = g.dbPath;
    change([path, o] { return dbtool::repair(path, o); }, "repairing...", "Repair", true);
}

// Verify (and Repair, which asks first): reads the database off the
// window's thread, says what is wrong in words and offers to repair it;
// "Repair anyway" where its header is not the plug-in's but records were
// found behind it.
void check_database(bool repairing) {
    // A missing database is told here, without starting work.
    if (g.dbPath.empty() || !stamp_of(g.dbPath).present)
        return say_error(g.window, g.dbPath.empty() ? std::string("There is no database to check; File > Open takes one.")
                                                     : "There is no database at " + g.dbPath + ".");
    auto c = std::make_shared<Checked>();
    const std::string path = g.dbPath;
    // Reads the file afresh instead of trusting the last load, which may be older than the file.
    // The callback goes through the cases in order: cancelled, not readable as a file, sound,
    // nothing to save, and last damaged with something to repair.
    run_work("checking the database...", walks_of(path, 1),
             [c, path] {
                 try {
                     const dbtool::Database db = dbtool::load_database(path);
                     c->read = true;
                     c->readable = db.check.readable();
                     c->sound = c->readable && !db.check.damaged();
                     c->records = db.check.records;
                     for (const std::string& line : dbtool::describe_damage(db)) c->text += "- " + line + "\n";
                 } catch (const std::exception& e) {
                     c->text = e.what();
                 }
             },
             [c, path, repairing] {
                 if (work_cancelled()) return say("the check was cancelled");
                 if (!c->read) return say_error(g.window, c->text);
                 const std::string kept = "The old database is kept as " + dbtool::backup_path(path) + ".";
                 if (c->sound) {
                     show_text(g.window, repairing ? "Repair" : "Verify",
                               "The database " + path + " is sound: it holds " + grouped(c->records) + " records." +
                                   (repairing ? " There is nothing to repair." : ""));
                     return;
                 }
                 // An unreadable header with 0 records leaves nothing to repair; the same header
                 // with 12 records offers "Repair anyway", and a good header with damage behind it
                 // "Repair now".
                 const bool anyway = !c->readable;
                 if (anyway && c->records == 0) {
                     show_text(g.window, repairing ? "Repair" : "Verify",
                               path + " is not an address database:\n" + c->text +
                                   "\nNo records were found in it, so there is nothing to repair.");
                     return;
                 }
                 const std::string text =
                     "The database " + path + " is damaged:\n" + c->text + "\n" +
                     (anyway ? "Its header is not the plug-in's. Repair anyway writes a new database of the " +
                                   grouped(c->records) + " records found behind it."
                             : "Repair keeps the " + grouped(c->records) + " records that can be read.") +
                     " " + kept;
                 // show_text is true when the extra button was pressed. Verify and Repair both end
                 // here, so neither writes before the user has seen the damage.
                 if (show_text(g.window, repairing ? "Repair" : "Verify", text, anyway ? "Repair &anyway" : "Repair &now"))
                     repair(anyway);
             });
}

const wchar_t kBackupFilter[] = L"Backups and databases (*.dat;*.bak)\0*.dat;*.bak\0Exports (*.csv)\0*.csv\0All files\0*.*\0";

void back_up() {
    // Suggests a dated name beside the database. The last argument turns the dialog's overwrite
    // question off.
    const std::string to = ask_file(true, L"Back up the database", kBackupFilter, L"dat",
                                    dbtool::dated_backup_path(g.dbPath, std::time(nullptr)), false);
    if (to.empty()) return;
    dbtool::Options o;
    o.command = "backup";
    o.operands = {to};
    auto r = std::make_shared<ToolRun>();
    const std::string path = g.dbPath;
    // There is no question about a read-only database and no reload afterwards, since a backup
    // only reads it.
    run_work("backing up...", walks_of(path, 2), [r, path, o] { *r = run_tool([&] { return dbtool::backup(path, o); }); },
             [r] {
                 if (r->failed && work_cancelled()) say("the backup was cancelled");
                 else if (r->failed) say_error(g.window, r->text + r->error);
                 else say(r->text);
             });
}

// Works out what the restore would change, off the window's thread; then
// shows it and restores when the user agrees.
void restore() {
    const std::string from = ask_file(false, L"Restore the database from", kBackupFilter, L"dat");
    if (from.empty()) return;
    struct Worked {
        dbtool::RestoreAccount account;
        std::string error;
    };
    auto worked = std::make_shared<Worked>();
    const std::string path = g.dbPath;
    run_work("comparing the backup with the database...", walks_of(path, 2),
             [worked, path, from] {
                 try {
                     // Only works out the account; the database is written by the restore command
                     // further down, once the user has agreed.
                     worked->account = dbtool::restore_account(path, from, false);
                 } catch (const std::exception& e) {
                     worked->error = e.what();
                 }
             },
             [worked, path, from] {
                 if (work_cancelled()) return say("the restore was cancelled; the database is unchanged");
                 if (!worked->error.empty()) return say_error(g.window, worked->error);
                 const dbtool::RestoreAccount& account = worked->account;
                 // Equal records end it only if the list's last read found the database sound:
                 // restoring a damaged one is still worthwhile when the records match.
                 if (account.sameRecords && g.sound) return say(path + " holds exactly the records of " + from + " already");
                 if (!confirm("Restore the database from " + from + "?\n\nThis " + dbtool::describe_restore(account, false) +
                                  ".\n\nThe current database is kept as " + dbtool::backup_path(path) + ".",
                              L"Restore"))
                     return;
                 dbtool::Options o;
                 o.command = "restore";
                 o.operands = {from};
                 change([path, o] { return dbtool::restore(path, o); }, "restoring...", "Restore", false);
             });
}

void sort_by(int column) {
    const Column c = static_cast<Column>(column);
    // A click on the sorted column turns its order round; another column starts ascending.
    // Clicking Good, Good, Bad sorts Good up, Good down, then Bad up.
    const bool ascending = g.table.sort_column() == c ? !g.table.ascending() : true;
    g.table.sort(c, ascending);
    show_sort_mark();
    refresh_list();
}

void set_live(bool on) {
    // Setting and check mark are changed together. The setting is written to disk by keep_settings
    // when the window goes.
    g.settings.live = on;
    CheckMenuItem(GetMenu(g.window), IDM_LIVE, on ? MF_CHECKED : MF_UNCHECKED);
}

// The live timer: reads the file again when it changed (live reload), and
// always when the last read could not read it as it is.
void on_timer() {
    // Not while work runs, nor under a dialog, whose own work it would meet.
    if (working() || !IsWindowEnabled(g.window)) return;
    // A read that met a busy file is repeated even with live reload off, since the list does not
    // show the file yet. Otherwise the stamp decides, so an unchanged file costs one attribute
    // lookup.
    if (g.tryAgain || (g.settings.live && !(stamp_of(g.dbPath) == g.loaded))) load();
}

// The folder of veltrap-manager.exe, with its separator at the end.
std::wstring program_folder() {
    wchar_t path[MAX_PATH * 4] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    std::wstring folder(path, length);
    // Cuts after the last separator and keeps it. Without a separator find_last_of gives npos,
    // npos + 1 is 0, and the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Help > Contents: the user's pages, veltrap-help\index.html beside the program.
void open_help() {
    const std::wstring page = program_folder() + L"veltrap-help\\index.html";
    // Looked for first, so that missing pages get a message of their own instead of a general
    // failure to open.
    if (GetFileAttributesW(page.c_str()) == INVALID_FILE_ATTRIBUTES)
        return say_error(g.window, "The help pages are not installed: " + utf8(page) +
                                       " is missing. They come with veltrap-manager.exe, in its folder veltrap-help.");
    // ShellExecuteW reports success by a value above 32; the handle type is only a holdover of its
    // signature.
    if (reinterpret_cast<INT_PTR>(ShellExecuteW(g.window, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
        say_error(g.window, "The help pages " + utf8(page) + " could not be opened.");
}

void show_about() {
    MessageBoxW(g.window,
                L"veltrap-manager, version " VELTRAP_VERSION_TEXT L"\n\n"
                L"What the Veltrapaddresswarden plug-in for Spamihilator learned: its addresses, "
                L"searched, sorted and corrected.",
                L"About veltrap-manager", MB_OK | MB_ICONINFORMATION);
}

// Enables the menu's commands that apply now: none while work runs but
// Exit, the help and About; the commands on rows only with rows selected;
// those on the database only when there is one.
void enable_menu(HMENU menu) {
    const bool idle = !working();
    // The file is looked up at this moment, not taken from the last load, as it may have been
    // created or deleted since.
    const bool database = idle && stamp_of(g.dbPath).present;
    const bool selected = idle && ListView_GetSelectedCount(g.list) > 0;
    const auto enable = [&](int id, bool on) { EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    // These act on the selected rows. The context menu is a part of the same menu, so it gets the
    // same states.
    for (int id : {IDM_REMOVE, IDM_IGNORE, IDM_UNIGNORE, IDM_COPY}) enable(id, selected);
    enable(IDM_SELECT_ALL, idle && !g.table.view().empty());
    for (int id : {IDM_VERIFY, IDM_REPAIR, IDM_CLEAN, IDM_EXPORT, IDM_WHY, IDM_UNLEARN, IDM_BACKUP}) enable(id, database);
    // Import and Restore need no database to be there, unlike Backup and Export above.
    for (int id : {IDM_OPEN, IDM_RELOAD, IDM_LIVE, IDM_IMPORT, IDM_RESTORE, IDM_FIND, IDM_IGNORE_LIST}) enable(id, idle);
    for (int c = 0; c < kColumns; ++c) enable(IDM_SORT_FIRST + c, idle);
}

void command(int id) {
    // While work runs the window takes nothing but Cancel, Exit and the help:
    // clicks made meanwhile are dropped, not replayed once it ends.
    if (working()) {
        if (id == IDC_STOP) cancel_work();
        if (id == IDM_HELP) open_help();
        if (id == IDM_EXIT) {
            // The window is not destroyed yet, because the end of the work still needs it;
            // run_work sees the flag and destroys it then.
            g.closing = true;
            cancel_work();
        }
        return;
    }
    // The sort commands are numbered in a row from IDM_SORT_FIRST, one for each column, so the
    // difference is the column.
    if (id >= IDM_SORT_FIRST && id < IDM_SORT_FIRST + kColumns) return sort_by(id - IDM_SORT_FIRST);
    switch (id) {
        case IDM_OPEN: {
            const std::string path = ask_file(false, L"Open database",
                                              L"Veltrap databases (*.dat)\0*.dat\0All files\0*.*\0", L"dat");
            if (path.empty()) return;
            g.dbPath = path;
            // The table still holds the file opened before, so its counts are not to be shown for
            // the new one until that has been read.
            g.listed = false;
            load();
            return;
        }
        case IDM_RELOAD: load("reloaded"); return;
        case IDM_BACKUP: back_up(); return;
        case IDM_RESTORE: restore(); return;
        case IDM_LIVE: set_live(!g.settings.live); return;
        case IDM_EXIT: DestroyWindow(g.window); return;
        case IDM_REMOVE: remove_selected(); return;
        case IDM_IGNORE: edit_ignore_list(true); return;
        case IDM_UNIGNORE: edit_ignore_list(false); return;
        case IDM_COPY: copy_selected(); return;
        case IDM_SELECT_ALL:
            // Index -1 addresses all rows at once.
            ListView_SetItemState(g.list, -1, LVIS_SELECTED, LVIS_SELECTED);
            SetFocus(g.list);
            return;
        case IDM_FIND:
            SetFocus(g.filter);
            SendMessageW(g.filter, EM_SETSEL, 0, -1);
            return;
        case IDM_VERIFY: check_database(false); return;
        case IDM_REPAIR: check_database(true); return;
        case IDM_CLEAN:
            if (run_clean_dialog(g.window, g.dbPath)) load();
            return;
        case IDM_EXPORT: export_csv(); return;
        case IDM_IMPORT: import_csv(); return;
        case IDM_WHY: {
            const std::string message = ask_message(L"Why? Explain a message");
            if (!message.empty()) explain_file(message);
            return;
        }
        case IDM_HELP: open_help(); return;
        case IDM_ABOUT: show_about(); return;
        case IDM_IGNORE_LIST:
            if (run_ignore_list_dialog(g.window, ignore_list_place(g.dbPath))) load();
            return;
        case IDM_UNLEARN: {
            const std::string message = ask_message(L"Unlearn a message");
            if (!message.empty()) unlearn_file(message, LearnedAs::unknown);
            return;
        }
    }
}

void lay_out() {
    RECT client;
    GetClientRect(g.window, &client);
    // The status bar places itself at the bottom when it gets WM_SIZE. This comes first, because
    // the list's height depends on the bar's.
    SendMessageW(g.status, WM_SIZE, 0, 0);
    RECT bar;
    GetWindowRect(g.status, &bar);
    const int barHeight = bar.bottom - bar.top;
    fit_status();
    const int margin = scaled(4), rowHeight = scaled(22), labelWidth = scaled(40);
    // While work runs its progress bar and Cancel stand at the right of the filter.
    const int stopWidth = scaled(80), barWidth = scaled(160);
    // With a client width of 820 at 96 DPI the filter is 772 wide when idle. During work it gives
    // up 160 + 80 + 8 = 248 and is 524 wide, ending at 568, just before the progress bar at 572.
    const int busyWidth = IsWindowVisible(g.stop) ? barWidth + stopWidth + 2 * margin : 0;
    MoveWindow(g.label, margin, margin + scaled(3), labelWidth, rowHeight - scaled(3), TRUE);
    MoveWindow(g.filter, margin + labelWidth, margin, client.right - 2 * margin - labelWidth - busyWidth, rowHeight, TRUE);
    MoveWindow(g.progress, client.right - margin - stopWidth - margin - barWidth, margin + scaled(2), barWidth,
               rowHeight - scaled(4), TRUE);
    MoveWindow(g.stop, client.right - margin - stopWidth, margin, stopWidth, rowHeight, TRUE);
    const int top = 2 * margin + rowHeight;
    MoveWindow(g.list, 0, top, client.right, client.bottom - top - barHeight, TRUE);
}

void create_children(HWND window) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Set first, since the font and the column widths below are scaled by it. The settings must
    // already be loaded.
    g.dpi = dpi_of(window);
    // Created right before the filter box, because the label's Alt+F goes to the next control in
    // creation order, which is also the order of Tab.
    g.label = CreateWindowExW(0, L"STATIC", L"&Filter:", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                              reinterpret_cast<HMENU>(IDC_FILTER_LABEL), instance, nullptr);
    g.filter = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0,
                               0, window, reinterpret_cast<HMENU>(IDC_FILTER), instance, nullptr);
    SendMessageW(g.filter, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(L"part of an address (Ctrl+F)"));
    // LVS_OWNERDATA makes it a virtual list: rows live in g.table and not in the control, which
    // keeps a large database cheap to show. LVS_SHOWSELALWAYS keeps the selection visible while
    // the filter has the focus.
    g.list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 0,
                             0, window, reinterpret_cast<HMENU>(IDC_LIST), instance, nullptr);
    ListView_SetExtendedListViewStyle(g.list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP);
    // The progress bar and Cancel are created without WS_VISIBLE; show_working brings them up when
    // work starts.
    g.progress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0, window,
                                 reinterpret_cast<HMENU>(IDC_PROGRESS), instance, nullptr);
    g.stop = CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, window,
                             reinterpret_cast<HMENU>(IDC_STOP), instance, nullptr);
    g.status = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS, 0, 0, 0, 0, window,
                               reinterpret_cast<HMENU>(IDC_STATUS), instance, nullptr);
    use_font(message_font(g.dpi));
    for (int i = 0; i < kColumns; ++i) {
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        // The two counters, Good and Bad, are set to the right so that their digits line up.
        column.fmt = i >= 2 && i <= 3 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = g.settings.columns[i] > 0 ? g.settings.columns[i] : scaled(kColumnWidths[i]);
        column.pszText = const_cast<wchar_t*>(kColumnNames[i]);
        ListView_InsertColumn(g.list, i, &column);
    }
    DragAcceptFiles(window, TRUE);
}

void keep_settings() {
    WINDOWPLACEMENT place = {};
    place.length = sizeof place;
    if (GetWindowPlacement(g.window, &place)) {
        const RECT& r = place.rcNormalPosition;
        // The last two fields hold the width and height, not the right and bottom edges;
        // create_main_window reads them back that way. The normal position is the one the window
        // returns to, so a maximized window keeps its smaller size too.
        g.settings.window = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        g.settings.maximized = place.showCmd == SW_SHOWMAXIMIZED;
    }
    // Works during WM_DESTROY because a parent gets that message before its children are
    // destroyed.
    for (int i = 0; i < kColumns; ++i) g.settings.columns[i] = ListView_GetColumnWidth(g.list, i);
    save_settings(g.settings);
}

LRESULT on_notify(const NMHDR* n) {
    if (n->idFrom != IDC_LIST) return 0;
    switch (n->code) {
        case LVN_GETDISPINFOW: {
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(n))->item;
            // The control may ask for a row that the view no longer has when a filter or load has
            // just shortened it, so the position is checked before it is used.
            if ((item.mask & LVIF_TEXT) == 0 || item.iItem < 0 ||
                static_cast<std::size_t>(item.iItem) >= g.table.view().size() || item.iSubItem >= kColumns)
                return 0;
            const Row& r = g.table.row(g.table.view()[static_cast<std::size_t>(item.iItem)]);
            g.cellText = wide(g.table.cell(r, static_cast<Column>(item.iSubItem)));
            // Copies into the control's own buffer and cuts the text to cchTextMax, closing null
            // included.
            lstrcpynW(item.pszText, g.cellText.c_str(), item.cchTextMax);
            return 0;
        }
        case LVN_COLUMNCLICK:
            // Dropped during work: a load took its sort order when it began, so a change made now
            // would be lost when its table replaces this one.
            if (!working()) sort_by(reinterpret_cast<const NMLISTVIEW*>(n)->iSubItem);
            return 0;
        case LVN_KEYDOWN:
            if (reinterpret_cast<const NMLVKEYDOWN*>(n)->wVKey == VK_APPS) {
                // The context menu by keyboard comes as WM_CONTEXTMENU.
            }
            return 0;
    }
    return 0;
}

void context_menu(int x, int y) {
    // Without a focused row the rectangle stays zero and the menu opens at the list's top left
    // corner.
    if (x == -1 && y == -1) {  // from the keyboard: at the focused row
        RECT r = {};
        const int focused = ListView_GetNextItem(g.list, -1, LVNI_FOCUSED);
        if (focused >= 0) ListView_GetItemRect(g.list, focused, &r, LVIR_LABEL);
        POINT p = {r.left, r.bottom};
        ClientToScreen(g.list, &p);
        x = p.x;
        y = p.y;
    }
    // The menu bar's second menu doubles as the context menu. Windows sends WM_INITMENUPOPUP for
    // it too, so enable_menu greys its commands as well.
    TrackPopupMenu(GetSubMenu(GetMenu(g.window), 1), TPM_RIGHTBUTTON, x, y, 0, g.window, nullptr);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Stored here because this runs inside CreateWindowExW, before create_main_window has
            // the handle, and the calls below use g.window. The order matters too: lay_out and
            // load need the children.
            g.window = window;
            create_children(window);
            lay_out();
            load();
            show_sort_mark();
            set_live(g.settings.live);
            SetTimer(window, kLiveTimer, kLiveIntervalMs, nullptr);
            return 0;
        case WM_SIZE: lay_out(); return 0;
        case WM_DPICHANGED: {
            // Moved to a monitor of another DPI: the font, the columns and
            // the window's size follow it.
            const UINT was = g.dpi;
            // The old DPI is kept in was to scale the columns from it: 60 pixels at 96 DPI become
            // 90 at 144. A message without a DPI leaves the sizes as they are.
            g.dpi = HIWORD(wParam) != 0 ? HIWORD(wParam) : was;
            use_font(message_font(g.dpi));
            for (int i = 0; i < kColumns; ++i)
                ListView_SetColumnWidth(g.list, i,
                                        MulDiv(ListView_GetColumnWidth(g.list, i), static_cast<int>(g.dpi), static_cast<int>(was)));
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            // Windows suggests this rectangle for the new DPI; taking it keeps the window the same
            // apparent size under the pointer.
            SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                         suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
            lay_out();
            return 0;
        }
        case WM_SETFOCUS: SetFocus(g.list); return 0;
        case WM_COMMAND:
            // Comes before command, which drops what arrives during work, so that filtering the
            // present list goes on working meanwhile.
            if (LOWORD(wParam) == IDC_FILTER && HIWORD(wParam) == EN_CHANGE) {
                g.table.set_filter(window_text(g.filter));
                refresh_list();
                return 0;
            }
            // Menus and accelerators come without a control's handle in lParam. Of the controls'
            // own messages only clicks pass, so that a focus change in a box is not taken for a
            // command.
            if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) command(LOWORD(wParam));
            return 0;
        case WM_NOTIFY: return on_notify(reinterpret_cast<const NMHDR*>(lParam));
        case WM_INITMENUPOPUP: enable_menu(reinterpret_cast<HMENU>(wParam)); return 0;
        case WM_SETCURSOR:
            // While work runs: the arrow with the hourglass, but over Cancel.
            if (working() && LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) != g.stop) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            break;
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) == g.list) {
                // The coordinates are signed: left of or above the main monitor they are negative,
                // and the keyboard's -1 arrives as 65535. The cast to short brings both back.
                context_menu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
                return 0;
            }
            break;
        case WM_TIMER:
            if (wParam == kLiveTimer) on_timer();
            return 0;
        case kWorkDone: finish_work(); return 0;
        case WM_DROPFILES: {
            if (working()) {
                // The drop's memory is released on both paths, also when the file is not wanted.
                DragFinish(reinterpret_cast<HDROP>(wParam));
                return 0;
            }
            const HDROP drop = reinterpret_cast<HDROP>(wParam);
            wchar_t name[MAX_PATH * 4];
            // Takes the first file only when several are dropped. The name is copied out before
            // DragFinish frees the drop.
            const bool got = DragQueryFileW(drop, 0, name, sizeof name / sizeof name[0]) > 0;
            DragFinish(drop);
            // Dropped with Shift held: unlearn it.
            if (got && GetKeyState(VK_SHIFT) < 0) unlearn_file(utf8(name), LearnedAs::unknown);
            else if (got) explain_file(utf8(name));
            return 0;
        }
        case kViewAtStart: {
            const StartView start = g.start;
            // Cleared before the dialog opens, so that the reload after it does not post this
            // message again and open the view a second time. The copy keeps the message's name and
            // kind.
            g.start.kind = StartView::Kind::none;
            if (start.kind == StartView::Kind::why) explain_file(start.message);
            else if (start.kind == StartView::Kind::unlearn) unlearn_file(start.message, start.learnedAs);
            return 0;
        }
        case WM_CLOSE:
            if (working()) {
                // As with Exit: the flag is set, the work is asked to stop, and the window goes
                // when run_work's end has been reached.
                g.closing = true;
                cancel_work();
                return 0;
            }
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            // Must come before the children are gone, as it reads the column widths from the list.
            keep_settings();
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Keys that the filter box needs for itself, which the menu's keys must leave to it.
bool editing_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || GetFocus() != g.filter) return false;
    // Delete in the filter box must erase a character there and not act on the selected records.
    if (msg.wParam == VK_DELETE) return true;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    // Other combinations, such as Ctrl+F, still go to the menu's keys while the box has the focus.
    return control && (msg.wParam == 'A' || msg.wParam == 'C' || msg.wParam == 'V' || msg.wParam == 'X' || msg.wParam == 'Z');
}

}  // namespace

HWND create_main_window(HINSTANCE instance, const std::string& dbPath, const StartView& start, int show) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszMenuName = MAKEINTRESOURCEW(IDR_MENU);
    wc.lpszClassName = kMainWindowClass;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    // A class registered earlier in this process is good enough; any other failure leaves the
    // error code for the caller's message.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    // CreateWindowExW sends WM_CREATE before it returns, and the first load starts there. The
    // path, the start view, the settings and the DPI must therefore be in g before that call.
    g.dbPath = dbPath;
    g.start = start;
    g.settings = load_settings();
    g.keys = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    const RECT& place = g.settings.window;
    // A width of 0 means that no place has been stored, and Windows then chooses the position.
    const bool stored = place.right > 0;
    // There is no window to ask yet, so the system's DPI scales the starting size; create_children
    // sets the real one.
    g.dpi = dpi_of(nullptr);
    const HWND window = CreateWindowExW(0, kMainWindowClass, L"veltrap-manager", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                        stored ? place.left : CW_USEDEFAULT, stored ? place.top : CW_USEDEFAULT,
                                        stored ? place.right : scaled(820), stored ? place.bottom : scaled(520), nullptr,
                                        nullptr, instance, nullptr);
    if (window == nullptr) return nullptr;
    ShowWindow(window, g.settings.maximized ? SW_SHOWMAXIMIZED : show);
    UpdateWindow(window);
    SetFocus(g.list);
    return window;
}

bool main_window_takes(HWND window, MSG& msg) {
    // Esc while work runs is its Cancel.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && working() && GetAncestor(msg.hwnd, GA_ROOT) == window) {
        // Asking for the root window limits this to keys pressed in the main window or its
        // controls, so Esc elsewhere keeps its own meaning.
        cancel_work();
        return true;
    }
    // The menu's keys come first, except those the filter box needs; what is left goes to
    // IsDialogMessageW for Tab and the Alt letters. True tells the message loop that the message
    // is dealt with and must not be dispatched again.
    if (!editing_key(msg) && TranslateAcceleratorW(window, g.keys, &msg)) return true;
    return IsDialogMessageW(window, &msg) != 0;
}

}  // namespace manager
