/*
 * Runs a modal dialog that shows a text and, if asked, one extra button. show_text converts its
 * strings into a Shown and passes its address to text_proc, which fills the controls once and
 * calls lay_out then and on each resize. The id of the button pressed comes back as the dialog's
 * result.
 */
#include "text_window.h"

#include "manager_ids.h"
#include "windows_text.h"

namespace manager {

namespace {

struct Shown {
    std::wstring caption, text, action;
};

// Keeps the text and the button where they belong as the dialog is sized.
void lay_out(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    // Dialog units, turned into pixels in place: a margin of 7 each way, then a button's width and
    // height, not a right and bottom edge.
    RECT unit = {7, 7, 50, 14};
    MapDialogRect(dialog, &unit);
    const int margin = unit.left, buttonWidth = unit.right, buttonHeight = unit.bottom;
    MoveWindow(GetDlgItem(dialog, IDC_TEXT), margin, margin, client.right - 2 * margin,
               client.bottom - 3 * margin - buttonHeight, TRUE);
    MoveWindow(GetDlgItem(dialog, IDOK), client.right - margin - buttonWidth, client.bottom - margin - buttonHeight,
               buttonWidth, buttonHeight, TRUE);
    // Twice as wide as OK and one margin to its left: with a client width of 400, margin 10 and
    // button width 80, it spans 140 to 300 and OK starts at 310.
    MoveWindow(GetDlgItem(dialog, IDC_ACTION), client.right - 2 * margin - 3 * buttonWidth, client.bottom - margin - buttonHeight,
               2 * buttonWidth, buttonHeight, TRUE);
}

INT_PTR CALLBACK text_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const Shown* shown = reinterpret_cast<const Shown*>(lParam);
            SetWindowTextW(dialog, shown->caption.c_str());
            SetDlgItemTextW(dialog, IDC_TEXT, shown->text.c_str());
            SetDlgItemTextW(dialog, IDC_ACTION, shown->action.c_str());
            ShowWindow(GetDlgItem(dialog, IDC_ACTION), shown->action.empty() ? SW_HIDE : SW_SHOW);
            lay_out(dialog);
            SetFocus(GetDlgItem(dialog, IDOK));
            // FALSE keeps the focus just set; TRUE would let the dialog manager choose it.
            return FALSE;
        }
        case WM_SIZE:
            lay_out(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDC_ACTION)
                EndDialog(dialog, LOWORD(wParam));
            return TRUE;
    }
    return FALSE;
}

}  // namespace

bool show_text(HWND owner, const std::string& caption, const std::string& text, const std::string& action) {
    // Can live on the stack, because DialogBoxParamW returns only after the dialog has closed. A
    // failure to open it gives 0 or -1, which reads as not pressed.
    Shown shown{wide(caption), edit_text(shortened(text)), wide(action)};
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEXT), owner, text_proc,
                           reinterpret_cast<LPARAM>(&shown)) == IDC_ACTION;
}

}  // namespace manager
