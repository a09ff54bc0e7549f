// Drives the plug-in's configuration dialog for real: config runs on the
// test's thread as the host would call it, while a second thread finds the
// dialog by its caption, looks at it and works its controls.
#ifndef VELTRAP_TEST_DIALOG_DRIVER_H
#define VELTRAP_TEST_DIALOG_DRIVER_H

#include <windows.h>

#include <functional>

#include "plugin_harness.h"

namespace test {

constexpr const char kDialogCaption[] = "Veltrapaddresswarden";

// What the driver saw while config ran.
struct DialogRun {
    bool opened = false;     // the dialog appeared and was visible
    bool boxTicked = false;  // the check box as the dialog opened
    HWND owner = nullptr;    // the dialog's owner window
    bool closed = false;     // the dialog went away after act, without help
};

// Calls plugin.config(parent) and, meanwhile, act(dialog) once the dialog is
// visible. A dialog still open 20 s after act is cancelled, so that a broken
// control cannot hang the test; closed then stays false.
DialogRun run_config_dialog(LoadedPlugin& plugin, const std::function<void(HWND dialog)>& act,
                            HWND parent = nullptr);

// Clicks a control of the dialog (BM_CLICK), as the user's mouse would.
void click(HWND dialog, int id);
// Posts a key press to the control that has the focus, so that it passes
// through the dialog's own message loop (Enter, Escape).
void press_key(HWND dialog, WPARAM virtualKey);

}  // namespace test

#endif
