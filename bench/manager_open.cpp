// veltrap-manager-open: how long veltrap-manager.exe (beside this program)
// takes to show a database of 1,000,000 records in its window, from its
// start to its list holding every row, and then to filter and to sort them,
// as figures. The database is generated beside this program and named on
// the manager's command line.
#include <windows.h>  // the window messages that work the manager

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_data.h"
#include "manager_ids.h"
#include "manager_window.h"
#include "platform/console.h"
#include "platform/program_files.h"

namespace {

constexpr std::size_t kRecords = 1000000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::string folder = veltrap::executable_folder(), db = folder + "veltrap-manager-open.dat";
    if (!bench::write_database(db, bench::generate_addresses(kRecords, 1), kRecords)) {
        std::fprintf(stderr, "bench: cannot write %s\n", db.c_str());
        return 1;
    }
    test::ManagerWindow manager;
    const auto start = std::chrono::steady_clock::now();
    if (!manager.start(folder, {db}) || !test::wait_for([&] { return manager.rows() == static_cast<int>(kRecords); })) {
        std::fprintf(stderr, "bench: the manager's window did not show the records\n");
        return 1;
    }
    const double opened = seconds_since(start);
    auto mark = std::chrono::steady_clock::now();
    SendMessageW(manager.control(IDC_FILTER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"mail"));
    const double filtered = seconds_since(mark);
    const int shown = manager.rows();
    SendMessageW(manager.control(IDC_FILTER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    mark = std::chrono::steady_clock::now();
    SendMessageW(manager.main(), WM_COMMAND, IDM_SORT_FIRST + 2, 0);  // by good
    const double sorted = seconds_since(mark);
    manager.close();
    veltrap::remove_file(db);
    std::printf("veltrap-manager, %zu records:\n", kRecords);
    std::printf("  start to every row in the list   %.2f s\n", opened);
    std::printf("  filter \"mail\" (%d rows left)   %.2f s\n", shown, filtered);
    std::printf("  sort by good                     %.2f s\n", sorted);
    return 0;
}
