/*
 * Reads and writes the manager's settings as whole numbers in one section of an ini file under the
 * user's APPDATA folder. Loading checks the window's place and the column widths and keeps the
 * defaults for what it turns down; saving writes the values as given. Without a usable APPDATA
 * path, loading returns the defaults and saving does nothing.
 */
#include "settings.h"

#include <string>

#include "platform/program_files.h"
#include "platform/wide_text.h"

namespace manager {

namespace {

constexpr const wchar_t* kSection = L"Manager";

std::wstring settings_path(bool makeFolder) {
    wchar_t appData[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    // A missing variable gives 0, and one too long for the buffer gives the size needed; in
    // neither case does appData hold a usable path.
    if (n == 0 || n >= MAX_PATH) return L"";
    const std::wstring folder = std::wstring(appData) + L"\\Veltrapaddresswarden";
    if (makeFolder) veltrap::make_folder(veltrap::wide_to_utf8(folder));
    return folder + L"\\veltrap-manager.ini";
}

int read_int(const std::wstring& path, const wchar_t* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntW(kSection, key, fallback, path.c_str()));
}

void write_int(const std::wstring& path, const wchar_t* key, int value) {
    WritePrivateProfileStringW(kSection, key, std::to_wstring(value).c_str(), path.c_str());
}

const wchar_t* column_key(int i) {
    // In the order of Column, as i is a column's number; callers keep it below kColumns.
    static const wchar_t* keys[kColumns] = {L"ColumnAddress", L"ColumnClass", L"ColumnGood",
                                            L"ColumnBad",     L"ColumnLastGood", L"ColumnLastBad"};
    return keys[i];
}

}  // namespace

Settings load_settings() {
    Settings s;
    const std::wstring path = settings_path(false);
    if (path.empty()) return s;
    const int width = read_int(path, L"Width", 0), height = read_int(path, L"Height", 0);
    // A place from a screen no longer there, or a size that makes no window, is not taken.
    const int left = read_int(path, L"Left", 0), top = read_int(path, L"Top", 0);
    // MonitorFromRect needs right and bottom edges, while Settings::window keeps width and height
    // in those fields: left 100 and width 800 make a right edge of 900.
    const RECT wanted = {left, top, left + width, top + height};
    if (width >= 200 && height >= 150 && MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL) != nullptr)
        s.window = {left, top, width, height};
    s.maximized = read_int(path, L"Maximized", 0) != 0;
    for (int i = 0; i < kColumns; ++i) {
        const int w = read_int(path, column_key(i), 0);
        s.columns[i] = w > 0 && w < 4000 ? w : 0;
    }
    s.live = read_int(path, L"Live", 1) != 0;
    return s;
}

void save_settings(const Settings& s) {
    const std::wstring path = settings_path(true);
    if (path.empty()) return;
    write_int(path, L"Left", s.window.left);
    write_int(path, L"Top", s.window.top);
    // right and bottom hold width and height here; a width of 0 is turned down on the next load.
    write_int(path, L"Width", s.window.right);
    write_int(path, L"Height", s.window.bottom);
    write_int(path, L"Maximized", s.maximized ? 1 : 0);
    for (int i = 0; i < kColumns; ++i) write_int(path, column_key(i), s.columns[i]);
    write_int(path, L"Live", s.live ? 1 : 0);
}

}  // namespace manager
