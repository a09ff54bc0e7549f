// The configuration dialog: one check box, "Prioritize good over bad
// addresses". OK stores the choice at the host and rewrites the CSV export.
#include <windows.h>

#include "dllmain/config_dialog.h"

#include "address_db/address_db.h"
#include "host_binding/host_services.h"
#include "host_binding/module_state.h"
#include "host_binding/plugin.h"
#include "resource.h"

namespace veltrap {

INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            CheckDlgButton(dialog, IDC_PRIO_WHITELIST, prio_whitelist == 1 ? BST_CHECKED : BST_UNCHECKED);
            return TRUE;
        case WM_COMMAND:
            // The notification code in the high word is not looked at: Enter,
            // Escape and the close box arrive as the buttons' ids.
            switch (LOWORD(wParam)) {
                case IDOK:
                    prio_whitelist = IsDlgButtonChecked(dialog, IDC_PRIO_WHITELIST) == BST_CHECKED ? 1 : 0;
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void VELTRAP_CDECL config(void* parentWindow) {
    const INT_PTR result = DialogBoxParamA(static_cast<HINSTANCE>(hInstance), "CONFIGDLG",
                                           static_cast<HWND>(parentWindow), &ConfigDlgProc, 0);
    if (result != IDOK) return;  // Cancel, the close box, or no dialog at all
    write_prio_setting();
    ExportDB();
}

}  // namespace veltrap
