// The entry point of the firmware update's module.
#include "firmware/api/FirmwareModule.h"

#include "Common/LogFile.h"
#include "firmware/FtpFirmwareUpdater.h"

extern "C" __attribute__((visibility("default"))) kp::FirmwareUpdateService*
kp_firmware_module_update_v1(CLogFile* programLog)
{
    // The module has its own copy of the log; it writes through the
    // program's, which knows the folder and the level.
    theLogFile.ForwardTo(programLog);
    return &kp::FtpFirmwareUpdater::Instance();
}

// The program resolves the entry by this name.
static_assert(std::is_same_v<decltype(&kp_firmware_module_update_v1), kp::FirmwareModuleEntry>);
