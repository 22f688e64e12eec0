#pragma once
// The Update Firmware command: the firmware update run on the user-interface
// thread under a modal progress window, with the outcome reported in a
// message box that belongs to the page it was started from. The page sets
// its own buttons; the command is handed the page as the owner of what it
// shows and the card session for the drive root.

class QWidget;

namespace kp {

class CardSession;
class FirmwareUpdateService;
class ProgramModule;

// Shows the modal progress window "Task in progress..." (Cancel offered
// until the copy onto the card begins), runs the update with the firmware
// server settings onto the session's drive root, takes the window down and
// then tells the outcome in a box of `owner`: a failure's message, or which
// firmware is now on the card; nothing after a cancel. A press while an
// update runs is ignored. `updater` keeps the newest version found; the
// program uses one for its whole run.
void RunFirmwareUpdateCommand(QWidget& owner, const CardSession& session, FirmwareUpdateService& updater);

// The same with the update of the firmware module, loaded at the first press.
// A module that is missing or cannot be used is logged with the reason, and
// the user is told "Unable to download firmware", as when the server cannot
// be reached.
void RunFirmwareUpdateCommand(QWidget& owner, const CardSession& session, ProgramModule& module);

// The program's command: the module beside the program.
void RunFirmwareUpdateCommand(QWidget& owner, const CardSession& session);

} // namespace kp
