// Device seam of the serial HAL libraries. Every device call (open, close,
// ioctl, read, write, poll, pauses) goes through the calling library's own
// table, which starts as the real system calls; tests install host
// substitutes (a pseudo-terminal, a recording control device). Line settings
// (tcsetattr and friends) act on the descriptor that the seam's open returned.
#ifndef PERIPHERALS_SERIAL_COMMON_SERIAL_SEAM_H
#define PERIPHERALS_SERIAL_COMMON_SERIAL_SEAM_H

#include "peripherals/cardreader/port/device_ops.h"

namespace serialhal {

using cardreader::DeviceOps;

// Each installs a copy of *ops in that library, or the real calls for null.
// Replace a table only while no call into that library runs.
void SetAccessoryDeviceOps(const DeviceOps* ops);    // libaccessory
void SetPayterminalDeviceOps(const DeviceOps* ops);  // libpayterminal
void SetInfraredDeviceOps(const DeviceOps* ops);     // libinfrared
void SetSlotselectDeviceOps(const DeviceOps* ops);   // libslotselect

// The table of the library this code is linked into (defined by each library).
const DeviceOps& LibraryOps();

}  // namespace serialhal

#endif  // PERIPHERALS_SERIAL_COMMON_SERIAL_SEAM_H
