/*
 * Maps a SIM slot number to at most one selector request, issued through a device table that can
 * be replaced.
 */
#include "peripherals/serial/slotselect/select_sim.h"

#include "peripherals/serial/common/device_request.h"
#include "peripherals/serial/common/serial_seam.h"

namespace serialhal {

namespace {
struct SlotselectTag {};
using Slot = cardreader::DeviceOpsSlot<SlotselectTag>;
}  // namespace

const DeviceOps& LibraryOps() { return Slot::Get(); }
void SetSlotselectDeviceOps(const DeviceOps* ops) { Slot::Set(ops); }

}  // namespace serialhal

int select_sim(int slot) {
  using namespace serialhal;
  // Slot 3 also picks the slot 2 request here; only the zero count below keeps it from being
  // issued, though the device is still opened.
  const RequestStep step = {slot == 1 ? USIM_SEL_SLOT1 : USIM_SEL_SLOT2, nullptr};
  const bool known = slot == 1 || slot == 2;
  return IssueDeviceRequests("sim_hal", kUsimSelPath, OpenErrorStyle::kNamed, &step, known ? 1 : 0);
}
