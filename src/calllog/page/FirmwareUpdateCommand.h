#pragma once
// The Update Firmware command of the Call Log page: the firmware update run
// on the user-interface thread under a modal progress window, with the
// outcome reported in a message box that belongs to the page. This function
// is all the page needs of the update.

class CCallLogDlg;

namespace kp {

class FirmwareUpdate;
class ProgramModule;

// Disables the page's Update Firmware button, shows the modal progress
// window "Task in progress..." (Cancel offered until the copy onto the card
// begins), runs the update with the firmware server settings onto the card's
// drive root, takes the window down and then tells the outcome: a failure's
// message, or which firmware is now on the card; nothing after a cancel.
// The button is enabled again only while the page still shows a card's
// call log. A press while an update runs is ignored. `updater` keeps the
// newest version found; the program uses one for its whole run.
void UpdateFirmware(CCallLogDlg& page, FirmwareUpdate& updater);

// The same with the update of the firmware module, loaded at the first press.
// A module that is missing or cannot be used is logged with the reason, and
// the user is told "Unable to download firmware", as when the server cannot
// be reached.
void UpdateFirmware(CCallLogDlg& page, ProgramModule& module);

// The program's command: the module beside the program.
void UpdateFirmware(CCallLogDlg& page);

} // namespace kp
