#pragma once
// The Update Firmware command of the Call Log page: the firmware update run
// on the user-interface thread under a modal progress window, with the
// outcome reported in a message box that belongs to the page.

class CCallLogDlg;

namespace kp {

class CFirmwareUpdater;

// Disables the page's Update Firmware button, shows the modal progress
// window "Task in progress...", runs the update with the firmware server
// settings onto the card's drive root, reports a failure, and on every path
// destroys the window and enables the button again. A press while an update
// runs is ignored. `updater` keeps the newest version found; the program
// uses one for its whole run.
void UpdateFirmware(CCallLogDlg& page, CFirmwareUpdater& updater);
void UpdateFirmware(CCallLogDlg& page);

} // namespace kp
