#pragma once
// The firmware update's module (libkovparlex-firmware.so): what the program
// and the module agree on. The program loads it when Update Firmware is first
// pressed (platform/ProgramModule), so that start-up maps neither libcurl nor
// libzip.

#include "firmware/api/FirmwareUpdateService.h"

class CLogFile;

namespace kp {

inline constexpr char kFirmwareModuleFile[] = "libkovparlex-firmware.so";

// The module's one export: its update, which lives as long as the program.
// The module's log lines go to `programLog`. The name carries the version of
// this agreement, so a module of another build is refused rather than
// misread.
inline constexpr char kFirmwareModuleEntry[] = "kp_firmware_module_update_v1";
using FirmwareModuleEntry = FirmwareUpdateService* (*)(CLogFile* programLog);

} // namespace kp
