#include "settings.h"

#include <string>

#include "database_file.h"
#include "tool_error.h"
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

// The whole file is written anew, as every file a user keeps is
// (dbtool::KeptOutput): a failed write leaves the settings kept before.
void save_settings(const Settings& s) {
    const std::wstring path = settings_path(true);
    // In the process's code page, as the tools name files; a name that has
    // no spelling there is not written.
    const std::string file = path.empty() ? "" : veltrap::utf8_to_ansi(veltrap::wide_to_utf8(path));
    if (file.empty()) return;
    std::string text = "[" + veltrap::wide_to_utf8(kSection) + "]\r\n";
    const auto put = [&](const wchar_t* key, int value) {
        text += veltrap::wide_to_utf8(key) + "=" + std::to_string(value) + "\r\n";
    };
    put(L"Left", s.window.left);
    put(L"Top", s.window.top);
    put(L"Width", s.window.right);
    put(L"Height", s.window.bottom);
    put(L"Maximized", s.maximized ? 1 : 0);
    for (int i = 0; i < kColumns; ++i) put(column_key(i), s.columns[i]);
    put(L"Live", s.live ? 1 : 0);
    try {
        dbtool::KeptOutput kept(file, false);
        kept.write(text);
        kept.keep();
    } catch (const dbtool::ToolError&) {
        // Settings not kept this time: the window opens as it did before.
    }
}

}  // namespace manager
